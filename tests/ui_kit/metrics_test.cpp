#include <gtest/gtest.h>
#include "ui/kit/widget_metrics.hpp"
TEST(Metrics, Placeholder) { EXPECT_EQ(zk::choice_row_area(10).width, 38); }
