#pragma once
// Spreadsheet number format codes ("#,##0.00", "0.0%", "yyyy-mm-dd hh:mm",
// "0;(0);\"-\"") and the text a cell shows with them, in English (United
// States) conventions: "." for decimals, "," for thousands, English month
// and day names.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

struct ShownValue {
    std::string text;
    std::optional<std::uint32_t> color;  // 0xRRGGBB of a section colour such as [Red]
    // A character repeated at this place of the text to fill the cell's
    // width ("* " in accounting formats).
    std::optional<std::size_t> fill_at = std::nullopt;
    std::string fill = {};
};

class NumberFormat {
public:
    NumberFormat();  // General
    // Never fails: what a code does not say well is shown as literal text.
    explicit NumberFormat(std::string_view code);
    ~NumberFormat();
    NumberFormat(const NumberFormat&);
    NumberFormat& operator=(const NumberFormat&);
    NumberFormat(NumberFormat&&) noexcept;
    NumberFormat& operator=(NumberFormat&&) noexcept;

    ShownValue show(double value) const;
    // A text cell: the text section's form ("@") when the code has one.
    ShownValue show_text(std::string_view text) const;
    // True when numbers are shown as a date or a time.
    bool shows_date() const;
    bool is_general() const;

    struct Token;
    struct Section;

private:
    std::vector<Section> sections_;
    int text_section_ = -1;
    const Section* pick(double value, bool& minus) const;
};

// The code of a built-in format id as the office suite shows it; empty
// for ids without one.
std::string_view builtin_format_code(unsigned id);

// A number in the General format: up to 15 significant digits. With
// `max_chars` above 0 the text is fitted to that many characters (the
// sign not counted), first by dropping decimals, then in scientific form.
std::string general_number_text(double value, unsigned max_chars = 0);
// The General text of a number that `fits` its column: the whole text, else
// fewer decimals down to the whole number, else the scientific form with
// fewer digits; none when not even that fits.
std::optional<std::string> general_number_text_fitted(double value, const std::function<bool(std::string_view)>& fits);

}  // namespace zk
