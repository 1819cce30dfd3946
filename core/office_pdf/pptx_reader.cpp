// PPTX into the layout markup: one fixed page per slide with its shapes,
// text boxes, pictures and tables; master and layout decoration first.
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "platform/text.hpp"

#include "core/office_pdf/ooxml.hpp"

namespace zk::office {

namespace {

struct Transform {
    // x' = ox + (x - cx) * sx
    double ox = 0, oy = 0, cx = 0, cy = 0, sx = 1, sy = 1;
    double apply_x(double x) const { return ox + (x - cx) * sx; }
    double apply_y(double y) const { return oy + (y - cy) * sy; }
};

struct Box {
    double x = 0, y = 0, w = 0, h = 0, rot = 0;
    bool valid = false;
};

Box read_xfrm(const pugi::xml_node& xfrm) {
    Box b;
    if (!xfrm) return b;
    const pugi::xml_node off = child(xfrm, "off"), ext = child(xfrm, "ext");
    if (!off || !ext) return b;
    b.x = emu_to_pt(attr_number(off, "x").value_or(0));
    b.y = emu_to_pt(attr_number(off, "y").value_or(0));
    b.w = emu_to_pt(attr_number(ext, "cx").value_or(0));
    b.h = emu_to_pt(attr_number(ext, "cy").value_or(0));
    b.rot = attr_number(xfrm, "rot").value_or(0) / 60000.0;
    b.valid = true;
    return b;
}

struct Placeholder {
    std::string type;
    std::string idx;
};

Placeholder placeholder_of(const pugi::xml_node& sp) {
    for (pugi::xml_node nv : sp.children()) {
        if (!local_name(nv).starts_with("nv")) continue;
        if (pugi::xml_node ph = child(child(nv, "nvPr"), "ph"))
            return {std::string(attr_text(ph, "type")), std::string(attr_text(ph, "idx"))};
    }
    return {};
}

bool is_placeholder(const pugi::xml_node& sp) {
    for (pugi::xml_node nv : sp.children())
        if (local_name(nv).starts_with("nv") && child(child(nv, "nvPr"), "ph")) return true;
    return false;
}

bool has_text(const pugi::xml_node& body) {
    for (const pugi::xpath_node& t : body.select_nodes(".//*[local-name()='t']"))
        if (*t.node().child_value()) return true;
    return false;
}

bool is_title(const std::string& type) { return type == "title" || type == "ctrTitle"; }

// One slide's sources: the slide, its layout and the layout's master.
struct Layer {
    std::string part;
    pugi::xml_node root;
    Relationships rels;
};

class PptxReader {
public:
    explicit PptxReader(Package pkg) : pkg_(std::move(pkg)) {}

    std::expected<ReadResult, OfficeConvertError> read() {
        std::string pres_part = "ppt/presentation.xml";
        for (const auto& [id, rel] : pkg_.relationships(""))
            if (rel.type == "officeDocument") pres_part = rel.target;
        auto pres = pkg_.xml(pres_part);
        if (!pres) return std::unexpected(pres.error());
        const pugi::xml_node root = (*pres)->document_element();
        if (!root) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, "no ppt/presentation.xml in the package"});
        if (pugi::xml_node sz = child(root, "sldSz")) {
            width_ = emu_to_pt(attr_number(sz, "cx").value_or(9144000));
            height_ = emu_to_pt(attr_number(sz, "cy").value_or(6858000));
        }
        if (!usable_page_side(width_) || !usable_page_side(height_)) {
            result_.warnings.push_back(Warning{WarningKind::Fallback, "presentation",
                                               fmt::format("slide size {} x {} pt", shortest_decimal(width_), shortest_decimal(height_)),
                                               "the default slide size"});
            width_ = emu_to_pt(9144000);
            height_ = emu_to_pt(6858000);
        }
        const Relationships rels = pkg_.relationships(pres_part);
        for (pugi::xml_node id : child(root, "sldIdLst").children()) {
            const auto it = rels.find(relationship_id(id));
            if (it == rels.end()) continue;
            if (auto r = read_slide(it->second.target); !r) return std::unexpected(r.error());
        }
        if (result_.doc.pages.empty()) result_.doc.pages.push_back(FixedPage{width_, height_, Color{1, 1, 1}, {}});
        return std::move(result_);
    }

private:
    std::expected<Layer, OfficeConvertError> layer(const std::string& part) {
        auto doc = pkg_.xml(part);
        if (!doc) return std::unexpected(doc.error());
        return Layer{part, (*doc)->document_element(), pkg_.relationships(part)};
    }

    static std::optional<std::string> related(const Layer& l, std::string_view type) {
        for (const auto& [id, rel] : l.rels)
            if (rel.type == type) return rel.target;
        return std::nullopt;
    }

    std::expected<void, OfficeConvertError> read_slide(const std::string& part) {
        auto slide = layer(part);
        if (!slide) return std::unexpected(slide.error());
        Layer layout, master;
        if (auto lp = related(*slide, "slideLayout")) {
            if (auto l = layer(*lp)) layout = std::move(*l);
            if (auto mp = related(layout, "slideMaster")) {
                if (auto m = layer(*mp)) master = std::move(*m);
            }
        }
        theme_.clear();
        if (auto tp = related(master, "theme")) load_theme(*tp);
        layout_ = &layout;
        master_ = &master;

        FixedPage page{width_, height_, Color{1, 1, 1}, {}};
        for (const Layer* l : {&master, &layout, &*slide}) {
            if (auto bg = background(l->root)) page.background = bg;
        }
        if (!attr(slide->root, "showMasterSp") || attr_text(slide->root, "showMasterSp") != "0") {
            shapes(master, child(child(master.root, "cSld"), "spTree"), Transform{}, page, true);
            shapes(layout, child(child(layout.root, "cSld"), "spTree"), Transform{}, page, true);
        }
        shapes(*slide, child(child(slide->root, "cSld"), "spTree"), Transform{}, page, false);
        result_.doc.pages.push_back(std::move(page));
        ++slide_number_;
        return {};
    }

    void load_theme(const std::string& part) {
        auto doc = pkg_.xml(part);
        if (!doc) return;
        for (pugi::xpath_node n : (*doc)->select_nodes("//*[local-name()='clrScheme']/*")) {
            const pugi::xml_node c = n.node();
            std::string hex(attr_text(child(c, "srgbClr"), "val"));
            if (hex.empty()) hex = attr_text(child(c, "sysClr"), "lastClr");
            if (auto col = parse_hex_color(hex)) theme_[std::string(local_name(c))] = *col;
        }
    }

    std::optional<Color> color_of(const pugi::xml_node& holder) {
        for (pugi::xml_node c : holder.children()) {
            std::optional<Color> col;
            const auto name = local_name(c);
            if (name == "srgbClr") col = parse_hex_color(attr_text(c, "val"));
            else if (name == "sysClr") col = parse_hex_color(attr_text(c, "lastClr"));
            else if (name == "prstClr") col = attr_text(c, "val") == "white" ? Color{1, 1, 1} : Color{0, 0, 0};
            else if (name == "schemeClr") {
                std::string key(attr_text(c, "val"));
                if (key == "tx1") key = "dk1";
                else if (key == "bg1") key = "lt1";
                else if (key == "tx2") key = "dk2";
                else if (key == "bg2") key = "lt2";
                if (auto it = theme_.find(key); it != theme_.end()) col = it->second;
                else col = Color{0, 0, 0};
            } else {
                continue;
            }
            if (!col) continue;
            // Tints and shades as the theme applies them, roughly.
            const double mod = attr_number(child(c, "lumMod"), "val").value_or(100000) / 100000.0;
            const double off = attr_number(child(c, "lumOff"), "val").value_or(0) / 100000.0;
            for (double* ch : {&col->r, &col->g, &col->b}) *ch = std::clamp(*ch * mod + off, 0.0, 1.0);
            return col;
        }
        return std::nullopt;
    }

    std::optional<Color> background(const pugi::xml_node& root) {
        const pugi::xml_node bg = child(child(root, "cSld"), "bg");
        if (!bg) return std::nullopt;
        if (pugi::xml_node fill = child(child(bg, "bgPr"), "solidFill")) return color_of(fill);
        if (pugi::xml_node ref = child(bg, "bgRef")) return color_of(ref);
        return std::nullopt;
    }

    // The placeholder of the same kind on the layout, then the master.
    pugi::xml_node inherited(const Placeholder& ph) {
        for (const Layer* l : {layout_, master_}) {
            if (!l || !l->root) continue;
            for (pugi::xml_node sp : child(child(l->root, "cSld"), "spTree").children()) {
                if (!is_placeholder(sp)) continue;
                const Placeholder other = placeholder_of(sp);
                const bool same_idx = !ph.idx.empty() && other.idx == ph.idx;
                const bool same_type = !ph.type.empty() && other.type == ph.type;
                const bool both_body = ph.type.empty() && other.type == "body";
                if (same_idx || same_type || (both_body && !ph.idx.empty())) return sp;
            }
        }
        return {};
    }

    double default_size(const Placeholder& ph, int level) {
        if (!master_ || !master_->root) return 18;
        const pugi::xml_node styles = child(master_->root, "txStyles");
        const pugi::xml_node style = child(styles, is_title(ph.type) ? "titleStyle" : (ph.type.empty() && ph.idx.empty()) ? "otherStyle" : "bodyStyle");
        const pugi::xml_node lvl = child(style, fmt::format("lvl{}pPr", level + 1));
        if (auto sz = attr_number(child(lvl, "defRPr"), "sz")) return *sz / 100.0;
        return is_title(ph.type) ? 44 : 18;
    }

    void shapes(const Layer& l, const pugi::xml_node& tree, const Transform& t, FixedPage& page, bool decoration) {
        for (pugi::xml_node n : tree.children()) {
            const auto name = local_name(n);
            if (decoration && is_placeholder(n)) continue;
            if (name == "sp" || name == "cxnSp") {
                shape(l, n, t, page);
            } else if (name == "pic") {
                picture(l, n, t, page);
            } else if (name == "grpSp") {
                const pugi::xml_node xfrm = child(child(n, "grpSpPr"), "xfrm");
                Transform inner = t;
                if (xfrm) {
                    const Box b = read_xfrm(xfrm);
                    const pugi::xml_node choff = child(xfrm, "chOff"), chext = child(xfrm, "chExt");
                    const double cw = emu_to_pt(attr_number(chext, "cx").value_or(0));
                    const double ch = emu_to_pt(attr_number(chext, "cy").value_or(0));
                    Transform g;
                    g.ox = b.x;
                    g.oy = b.y;
                    g.cx = emu_to_pt(attr_number(choff, "x").value_or(0));
                    g.cy = emu_to_pt(attr_number(choff, "y").value_or(0));
                    g.sx = cw > 0 ? b.w / cw : 1;
                    g.sy = ch > 0 ? b.h / ch : 1;
                    // Compose: outer after inner.
                    inner.ox = t.apply_x(g.ox);
                    inner.oy = t.apply_y(g.oy);
                    inner.cx = g.cx;
                    inner.cy = g.cy;
                    inner.sx = t.sx * g.sx;
                    inner.sy = t.sy * g.sy;
                }
                shapes(l, n, inner, page, decoration);
            } else if (name == "graphicFrame") {
                graphic_frame(l, n, t, page);
            } else if (name == "AlternateContent") {
                if (pugi::xml_node fb = child(n, "Fallback")) shapes(l, fb, t, page, decoration);
            } else if (name == "contentPart") {
                result_.warnings.push_back(unsupported(context(), "ink"));
            } else if (name != "nvGrpSpPr" && name != "grpSpPr" && name != "extLst") {
                result_.warnings.push_back(unsupported(context(), std::string(n.name())));
            }
        }
    }

    std::string context() const { return fmt::format("slide {}", slide_number_ + 1); }

    Frame place(const Box& b, const Transform& t) const {
        Frame f;
        f.x = t.apply_x(b.x);
        f.y = t.apply_y(b.y);
        f.w = b.w * t.sx;
        f.h = b.h * t.sy;
        f.rotation_deg = b.rot;
        return f;
    }

    void shape(const Layer& l, const pugi::xml_node& sp, const Transform& t, FixedPage& page) {
        const Placeholder ph = placeholder_of(sp);
        const bool placeholder = is_placeholder(sp);
        const pugi::xml_node sppr = child(sp, "spPr");
        Box box = read_xfrm(child(sppr, "xfrm"));
        pugi::xml_node base;
        if (placeholder) base = inherited(ph);
        if (!box.valid && base) box = read_xfrm(child(child(base, "spPr"), "xfrm"));
        if (!box.valid) {
            // Without a place on the slide only an empty placeholder is nothing.
            if (!placeholder || has_text(child(sp, "txBody")))
                result_.warnings.push_back(unsupported(context(), "shape without a position"));
            return;
        }
        Frame f = place(box, t);

        const std::string geom(attr_text(child(sppr, "prstGeom"), "prst"));
        f.ellipse = geom == "ellipse";
        if (!geom.empty() && geom != "rect" && geom != "ellipse" && geom != "roundRect" && geom != "line" &&
            geom != "straightConnector1" && child(sppr, "solidFill"))
            result_.warnings.push_back(Warning{WarningKind::Fallback, context(), fmt::format("shape {}", geom), "its bounding box"});
        if (child(sppr, "custGeom") && child(sppr, "solidFill"))
            result_.warnings.push_back(Warning{WarningKind::Fallback, context(), "freeform shape", "its bounding box"});
        if (pugi::xml_node fill = child(sppr, "solidFill")) f.fill = color_of(fill);
        else if (!child(sppr, "noFill") && !child(sppr, "gradFill")) {
            if (pugi::xml_node ref = child(child(sp, "style"), "fillRef"); ref && attr_text(ref, "idx") != "0")
                f.fill = color_of(ref);
        }
        if (child(sppr, "gradFill")) {
            if (pugi::xml_node gs = child(child(child(sppr, "gradFill"), "gsLst"), "gs")) f.fill = color_of(gs);
            result_.warnings.push_back(Warning{WarningKind::Fallback, context(), "gradient fill", "its first colour"});
        }
        const pugi::xml_node ln = child(sppr, "ln");
        if (ln && !child(ln, "noFill")) {
            if (pugi::xml_node lf = child(ln, "solidFill")) f.line = color_of(lf);
            if (auto w = attr_number(ln, "w")) f.line_width = emu_to_pt(*w);
        } else if (!ln) {
            if (pugi::xml_node ref = child(child(sp, "style"), "lnRef"); ref && attr_text(ref, "idx") != "0")
                f.line = color_of(ref);
        }
        if (geom == "line" || geom == "straightConnector1") {
            f.fill.reset();
            if (!f.line) f.line = Color{0, 0, 0};
        }

        if (pugi::xml_node body = child(sp, "txBody")) text_body(body, ph, placeholder, f, child(base, "txBody"));
        page.frames.push_back(std::move(f));
        (void)l;
    }

    void text_body(const pugi::xml_node& body, const Placeholder& ph, bool placeholder, Frame& f,
                   const pugi::xml_node& base_body) {
        pugi::xml_node bpr = child(body, "bodyPr");
        auto anchor = attr_text(bpr, "anchor");
        if (anchor.empty()) anchor = attr_text(child(base_body, "bodyPr"), "anchor");
        if (anchor.empty() && is_title(ph.type)) anchor = "ctr";
        f.anchor = anchor == "ctr" ? Anchor::Middle : anchor == "b" ? Anchor::Bottom : Anchor::Top;
        if (auto v = attr_number(bpr, "lIns")) f.inset_l = emu_to_pt(*v);
        if (auto v = attr_number(bpr, "rIns")) f.inset_r = emu_to_pt(*v);
        if (auto v = attr_number(bpr, "tIns")) f.inset_t = emu_to_pt(*v);
        if (auto v = attr_number(bpr, "bIns")) f.inset_b = emu_to_pt(*v);
        const double scale = attr_number(child(bpr, "normAutofit"), "fontScale").value_or(100000) / 100000.0;
        const bool bullets = placeholder && !is_title(ph.type) && ph.type != "ctrTitle" && ph.type != "subTitle" &&
                             ph.type != "sldNum" && ph.type != "dt" && ph.type != "ftr";

        for (pugi::xml_node p : body.children()) {
            if (local_name(p) != "p") continue;
            Paragraph para;
            const pugi::xml_node ppr = child(p, "pPr");
            const int level = static_cast<int>(attr_number(ppr, "lvl").value_or(0));
            const auto algn = attr_text(ppr, "algn");
            para.align = algn == "ctr" ? Align::Center : algn == "r" ? Align::Right : algn == "just" ? Align::Justify : Align::Left;
            if (algn.empty() && (ph.type == "ctrTitle" || ph.type == "subTitle")) para.align = Align::Center;
            RunStyle base;
            base.size_pt = default_size(ph, level) * scale;
            if (auto sz = attr_number(child(child(child(body, "lstStyle"), "lvl1pPr"), "defRPr"), "sz")) base.size_pt = *sz / 100.0 * scale;
            base.color = theme_.count("dk1") ? std::optional<Color>(theme_["dk1"]) : std::nullopt;
            if (auto sp = attr_number(child(child(ppr, "spcBef"), "spcPts"), "val")) para.space_before = *sp / 100.0;
            else para.space_before = placeholder && bullets ? base.size_pt * 0.2 : 0;
            const bool has_text = static_cast<bool>(child(p, "r")) || static_cast<bool>(child(p, "fld"));
            if (bullets && has_text && !child(ppr, "buNone")) {
                std::string ch(attr_text(child(ppr, "buChar"), "char"));
                para.label = ch.empty() ? "\u2022" : ch;
                para.label_style = base;
                para.indent_left = 20.0 + 24.0 * level;
                para.indent_first = -16.0;
            } else if (pugi::xml_node bu = child(ppr, "buChar")) {
                para.label = attr_text(bu, "char");
                para.label_style = base;
                para.indent_left = 20.0 + 24.0 * level;
                para.indent_first = -16.0;
            }
            for (pugi::xml_node r : p.children()) {
                const auto name = local_name(r);
                if (name == "r" || name == "fld") {
                    RunStyle s = base;
                    const pugi::xml_node rpr = child(r, "rPr");
                    if (auto sz = attr_number(rpr, "sz")) s.size_pt = *sz / 100.0 * scale;
                    if (attr(rpr, "b")) s.bold = attr_text(rpr, "b") == "1" || attr_text(rpr, "b") == "true";
                    if (attr(rpr, "i")) s.italic = attr_text(rpr, "i") == "1" || attr_text(rpr, "i") == "true";
                    if (attr(rpr, "u")) s.underline = attr_text(rpr, "u") != "none";
                    if (auto base_off = attr_number(rpr, "baseline")) s.baseline = *base_off > 0 ? 1 : *base_off < 0 ? -1 : 0;
                    if (pugi::xml_node fill = child(rpr, "solidFill")) s.color = color_of(fill);
                    if (pugi::xml_node latin = child(rpr, "latin")) {
                        const std::string_view face = latin.attribute("typeface").value();
                        if (!face.empty() && !face.starts_with('+')) s.family = std::string(face);
                    }
                    std::string text = child(r, "t").text().get();
                    if (name == "fld" && attr_text(r, "type") == "slidenum") text = std::to_string(slide_number_ + 1);
                    para.runs.push_back(Run{std::move(text), s, false});
                } else if (name == "br") {
                    para.runs.push_back(Run{"\n", base, false});
                } else if (name == "endParaRPr" && para.runs.empty()) {
                    RunStyle s = base;
                    if (auto sz = attr_number(r, "sz")) s.size_pt = *sz / 100.0 * scale;
                    para.runs.push_back(Run{"", s, false});
                }
            }
            f.text.push_back(std::move(para));
        }
    }

    void picture(const Layer& l, const pugi::xml_node& pic, const Transform& t, FixedPage& page) {
        Box box = read_xfrm(child(child(pic, "spPr"), "xfrm"));
        if (!box.valid && is_placeholder(pic)) box = read_xfrm(child(child(inherited(placeholder_of(pic)), "spPr"), "xfrm"));
        if (!box.valid) {
            result_.warnings.push_back(unsupported(context(), "picture without a position"));
            return;
        }
        const pugi::xml_node blip = child(child(pic, "blipFill"), "blip");
        const auto it = l.rels.find(attr_text(blip, "embed"));
        if (it == l.rels.end() || it->second.external) {
            result_.warnings.push_back(unsupported(context(), "linked picture"));
            return;
        }
        auto bytes = pkg_.bytes(it->second.target);
        std::optional<Picture> p = bytes ? picture_from_bytes(std::move(*bytes)) : std::nullopt;
        if (!p) {
            result_.warnings.push_back(unsupported(context(), fmt::format("picture {}", it->second.target)));
            return;
        }
        Frame f = place(box, t);
        f.picture = std::move(*p);
        page.frames.push_back(std::move(f));
    }

    void graphic_frame(const Layer& l, const pugi::xml_node& gf, const Transform& t, FixedPage& page) {
        const pugi::xml_node data = child(child(gf, "graphic"), "graphicData");
        const std::string_view uri = data.attribute("uri").value();
        const pugi::xml_node tbl = child(data, "tbl");
        if (!tbl) {
            std::string what = uri.find("chart") != std::string_view::npos     ? "chart"
                               : uri.find("diagram") != std::string_view::npos ? "SmartArt diagram"
                                                                               : "embedded object";
            result_.warnings.push_back(unsupported(context(), what));
            return;
        }
        const Box box = read_xfrm(child(gf, "xfrm"));
        if (!box.valid) {
            result_.warnings.push_back(unsupported(context(), "table without a position"));
            return;
        }
        // A slide table becomes one framed box per cell.
        std::vector<double> cols;
        for (pugi::xml_node c : child(tbl, "tblGrid").children()) cols.push_back(emu_to_pt(attr_number(c, "w").value_or(0)));
        double y = box.y;
        for (pugi::xml_node tr : tbl.children()) {
            if (local_name(tr) != "tr") continue;
            const double h = emu_to_pt(attr_number(tr, "h").value_or(0));
            double x = box.x;
            size_t col = 0;
            for (pugi::xml_node tc : tr.children()) {
                if (local_name(tc) != "tc") continue;
                const int span = static_cast<int>(attr_number(tc, "gridSpan").value_or(1));
                double w = 0;
                for (int k = 0; k < span && col + static_cast<size_t>(k) < cols.size(); ++k) w += cols[col + static_cast<size_t>(k)];
                if (attr_text(tc, "hMerge") != "1" && attr_text(tc, "vMerge") != "1") {
                    Frame f = place(Box{x, y, w, h, 0, true}, t);
                    f.line = Color{0.6, 0.6, 0.6};
                    if (pugi::xml_node fill = child(child(tc, "tcPr"), "solidFill")) f.fill = color_of(fill);
                    if (pugi::xml_node body = child(tc, "txBody")) text_body(body, Placeholder{}, false, f, {});
                    for (auto& p : f.text)
                        for (auto& r : p.runs)
                            if (r.style.size_pt == 18) r.style.size_pt = 14;
                    page.frames.push_back(std::move(f));
                }
                x += w;
                col += static_cast<size_t>(std::max(span, 1));
            }
            y += h;
        }
        (void)l;
    }

    Package pkg_;
    ReadResult result_;
    double width_ = 720, height_ = 540;
    std::map<std::string, Color> theme_;
    const Layer* layout_ = nullptr;
    const Layer* master_ = nullptr;
    int slide_number_ = 0;
};

}  // namespace

std::expected<ReadResult, OfficeConvertError> read_pptx(std::string bytes) {
    auto pkg = Package::open(std::move(bytes));
    if (!pkg) return std::unexpected(pkg.error());
    if (auto kind = check_package_kind(*pkg, PackageKind::Slides, "pptx"); !kind) return std::unexpected(kind.error());
    return PptxReader(std::move(*pkg)).read();
}

}  // namespace zk::office
