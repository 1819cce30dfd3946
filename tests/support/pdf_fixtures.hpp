#pragma once
// Fixtures for the PDF tests: a tiny PDF writer for hand-made structures
// and PDFs made and checked by outside programs in a fresh folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

namespace fs = std::filesystem;

// Objects are numbered from 1 in the order they are added; object 1 is meant
// to be the catalog.
class PdfBuilder {
public:
    int add(std::string body) {
        objects_.push_back(std::move(body));
        return static_cast<int>(objects_.size());
    }
    void set(int num, std::string body) { objects_[static_cast<std::size_t>(num - 1)] = std::move(body); }
    int reserve() { return add(""); }
    static std::string stream(const std::string& data, const std::string& extra = "") {
        return fmt::format("<< /Length {} {}>>\nstream\n{}\nendstream", data.size(), extra, data);
    }
    std::string bytes(const std::string& trailer_extra = "") const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(out.size());
            out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects_[i]);
        }
        const std::size_t xref = out.size();
        out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects_.size() + 1);
        for (auto o : offsets) out += fmt::format("{:010} 00000 n \n", o);
        out += fmt::format("trailer\n<< /Size {} /Root 1 0 R {}>>\nstartxref\n{}\n%%EOF\n", objects_.size() + 1,
                           trailer_extra, xref);
        return out;
    }
    void write(const fs::path& p, const std::string& trailer_extra = "") const { write_text(p, bytes(trailer_extra)); }

private:
    std::vector<std::string> objects_;
};

// Standard error joins the output the checks below show on failure.
inline RunResult run_merged(const std::vector<std::string>& argv) { return run(argv, ErrTo::Out); }

class PdfTest : public TempDirTest {
protected:
    // A PDF of pages of the given sizes (points), made by Ghostscript.
    fs::path gs_pdf(const std::string& name, const std::vector<std::pair<int, int>>& sizes) {
        std::string ps;
        for (auto [w, h] : sizes)
            ps += fmt::format("<< /PageSize [{} {}] >> setpagedevice newpath 10 10 moveto 50 50 lineto stroke showpage ",
                              w, h);
        const fs::path out = dir / name;
        auto r = run_merged({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dAutoRotatePages=/None",
                      "-sDEVICE=pdfwrite", "-sOutputFile=" + out.string(), "-c", ps});
        EXPECT_EQ(r.code, 0) << r.out;
        return out;
    }
    // COUNT pages of one size, made by Ghostscript in one loop.
    fs::path gs_pages(const std::string& name, int count, int w, int h) {
        const fs::path out = dir / name;
        auto r = run_merged({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                      "-sOutputFile=" + out.string(), "-c",
                      fmt::format("<< /PageSize [{} {}] >> setpagedevice 1 1 {} {{ pop newpath 10 10 moveto 50 50 "
                                  "lineto stroke showpage }} for",
                                  w, h, count)});
        EXPECT_EQ(r.code, 0) << r.out;
        return out;
    }
    static std::string qpdf_check(const fs::path& p) {
        auto r = run_merged({"/usr/bin/qpdf", "--check", p.string()});
        return r.code == 0 ? "ok" : r.out;
    }
    static int pdfinfo_pages(const fs::path& p) {
        auto r = run_merged({"/usr/bin/pdfinfo", p.string()});
        auto pos = r.out.find("Pages:");
        if (r.code != 0 || pos == std::string::npos) return -1;
        return std::stoi(r.out.substr(pos + 6));
    }
};

}  // namespace zk::test
