#pragma once
// Errors as values without the repeated early return: TRY(e) is the value
// of the `std::expected` e, or returns its error from the calling function
// at once. The function's own result type must take an `std::unexpected`
// of that error.
#include <expected>
#include <utility>

// A statement expression (GNU C++): the value is moved out of the result.
#define TRY(...)                                                                        \
    ({                                                                                  \
        auto&& zk_try_result_ = (__VA_ARGS__);                                          \
        if (!zk_try_result_) return std::unexpected(std::move(zk_try_result_).error()); \
        std::move(zk_try_result_).value();                                              \
    })
