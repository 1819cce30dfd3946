#pragma once
// The gallery's sample texts per language.
#include <array>
#include <string_view>

struct GalleryTexts {
    std::string_view title, apply, reset, copy, copied;
    std::array<std::string_view, 3> choices;
    std::string_view good, bad, retry, neutral, probe;
};

inline const GalleryTexts& gallery_texts(std::string_view lang) {
    static const GalleryTexts en{"Every widget of the kit", "Apply", "Reset", "Copy path", "Copied",
                                 {"Light", "Dark", "System default"},
                                 "Saved as `picture (cropped).png` next to the original.",
                                 "Couldn't convert: the file is damaged.", "Try again",
                                 "Nothing to show yet.", "Convert"};
    static const GalleryTexts ja{"キットのすべての部品", "適用", "リセット", "パスをコピー", "コピーしました",
                                 {"ライト", "ダーク", "システムの既定"},
                                 "`picture (cropped).png` として元のファイルの隣に保存しました。",
                                 "変換できませんでした：ファイルが壊れています。", "もう一度",
                                 "まだ表示するものはありません。", "変換"};
    static const GalleryTexts zh{"工具包的所有部件", "应用", "重置", "复制路径", "已复制",
                                 {"浅色", "深色", "跟随系统"},
                                 "已另存为 `picture (cropped).png`，位于原文件旁边。",
                                 "无法转换：文件已损坏。", "重试", "暂无内容。", "转换"};
    if (lang == "ja") return ja;
    if (lang == "zh-Hans") return zh;
    return en;
}
