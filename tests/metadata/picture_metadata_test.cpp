// Pictures: fields listed, changed and removed, checked with exiftool; a
// strip leaves no location, author or XMP anywhere in the file.
#include <zlib.h>

#include "tests/support/allocation_watch.hpp"
#include "tests/support/metadata_fixtures.hpp"

namespace zk::test {
namespace {

// Builds small pictures, plants metadata in them with exiftool or as hand-made bytes, and puts
// them through read_metadata and write_metadata. The usual path is to read a picture into an entry
// list, change or thin out that list, write it to a new file, and let exiftool read the result
// independently. An entry missing from the list is expected to be missing from the output, so the
// list acts as the wanted state. Checks for absence are backed by a plain byte search, and
// same_pixels compares the picture before and after. Other tests feed damaged or unusual files and
// check the errors and the memory used.
const fs::path ICC_FILE = "/usr/share/color/icc/ghostscript/srgb.icc";
const std::string ICC_DESCRIPTION = "Artifex Software sRGB ICC Profile";

// The length field counts its own two bytes but not the marker, hence the + 2: a 3-byte payload is
// written with length 5. The field has 16 bits, so a payload may have at most 65533 bytes.
std::string segment(unsigned char marker, const std::string& payload) {
    return std::string("\xFF") + static_cast<char>(marker) + be16(payload.size() + 2) + payload;
}

// A multi-picture index naming the primary picture and one more after it.
std::string mpf_segment(std::size_t primary_size, std::size_t second_size, std::size_t second_offset) {
    // The header holds a zero byte, so its length of 4 is given explicitly; a plain literal would
    // end after "MM". The directory follows at offset 8 and has three entries.
    std::string tiff = std::string("MM\0*", 4) + be32(8) + be16(3);
    // Four bytes fit in the entry's own value field, so the text stands there in place of an
    // offset.
    tiff += be16(0xB000) + be16(7) + be32(4) + "0100";
    tiff += be16(0xB001) + be16(4) + be32(1) + be32(2);
    // The 32 bytes are two picture records of 16 bytes each. They start at 50, right behind the
    // header (8), the entry count (2), three entries (36) and the next-directory offset (4), so
    // adding an entry moves them by 12.
    tiff += be16(0xB002) + be16(7) + be32(32) + be32(50);
    tiff += be32(0);
    // The first picture's offset is written as 0; only the second record carries a real one.
    tiff += be32(0x20030000) + be32(primary_size) + be32(0) + be16(0) + be16(0);
    tiff += be32(0x00010001) + be32(second_size) + be32(second_offset) + be16(0) + be16(0);
    return segment(0xE2, std::string("MPF\0", 4) + tiff);
}

std::string extended_xmp_segment(const std::string& xmp) {
    // The name has 34 characters and must be followed by a zero byte, which the explicit length of
    // 35 keeps.
    std::string p("http://ns.adobe.com/xmp/extension/\0", 35);
    // After a 32-character identifier come the full length of the XMP and this part's offset in
    // it. Here the whole text travels in one segment, so the offset is 0.
    p += std::string(32, 'A') + be32(xmp.size()) + be32(0) + xmp;
    return segment(0xE1, p);
}

// A camera-like JPEG: EXIF with camera fields, location, author and
// orientation 6, XMP, IPTC, a comment and an ICC profile; with `extras`, a
// second picture behind a multi-picture index (with its own location and
// author), an extended XMP segment and an APP4 segment.
void make_camera_jpeg(const fs::path& path, bool extras, const std::string& byte_order = "MM") {
    write_picture(path, ImageFormat::Jpeg);
    // Later checks depend on these values: expect_stripped wants orientation 6 and the ICC profile
    // back, and searches the bytes for "Jane Roe". A changed value must be changed there too.
    std::vector<std::string> tags{"-ExifByteOrder=" + byte_order, "-Make=Acme", "-Model=X1", "-Software=Cam 2",
                                  "-Artist=Jane Roe", "-ExposureTime=0.01", "-XResolution=72", "-YResolution=72",
                                  "-ResolutionUnit=2", "-Orientation=6", "-GPSLatitude=52.5", "-GPSLatitudeRef=N",
                                  "-GPSLongitude=13.4", "-GPSLongitudeRef=E", "-LensModel=Zoom 5",
                                  "-XMP-dc:Creator=Jane Roe", "-IPTC:By-line=Jane Roe", "-Comment=holiday",
                                  "-ICC_Profile<=" + ICC_FILE.string()};
    fs::path thumb = path.parent_path() / "thumb.jpg";
    if (extras) {
        // The thumbnail must exist before exiftool_set runs, because the "<=" form makes exiftool
        // read the value from that file. It is removed only after that call.
        write_picture(thumb, ImageFormat::Jpeg, 8, 8);
        tags.push_back("-ThumbnailImage<=" + thumb.string());
    }
    exiftool_set(path, tags);
    if (!extras) return;
    fs::remove(thumb);
    fs::path second = path.parent_path() / "second.jpg";
    // The second picture is 16 pixels wide, which the edit test uses to recognise it after the
    // rewrite. Its author and map datum differ from the primary's, so a leftover can be traced to
    // its source.
    write_picture(second, ImageFormat::Jpeg, 16, 12);
    exiftool_set(second, {"-Artist=Secret Author", "-GPSLatitude=48.1", "-GPSLatitudeRef=N",
                          "-GPSMapDatum=SECRETDATUM", "-XMP-dc:Creator=Secret Author"});
    std::string primary = read_text(path);
    // A JFIF segment carrying a 1 x 1 preview picture of its own.
    ASSERT_TRUE(primary.starts_with("\xFF\xD8\xFF\xE0"));
    // The casts to unsigned char matter: with a signed char, a length byte of 0x80 or more would
    // be extended to a negative number.
    std::size_t jfif_len = (static_cast<unsigned char>(primary[4]) << 8) | static_cast<unsigned char>(primary[5]);
    // Replaces the JFIF segment. The payload is 14 bytes of header, ending in a preview size of 1
    // x 1, and the three bytes "RGB" as its one pixel. The old segment ends at 4 + jfif_len, since
    // the length starts at byte 4 and counts itself: a length of 16 ends at byte 20.
    primary = primary.substr(0, 2) + segment(0xE0, std::string("JFIF\0\x01\x02\x00\x00\x01\x00\x01\x01\x01", 14) + "RGB") +
              primary.substr(4 + jfif_len);
    std::string tail = read_text(second);
    fs::remove(second);
    std::string added = extended_xmp_segment("<x:xmpmeta>SECRET-EXTENDED</x:xmpmeta>") +
                        segment(0xE4, "SECRET-APP4 vendor data");
    // The index has to state the size of a primary picture that contains the index itself. Its
    // fields have fixed widths, so a trial one filled with zeros has the final size: 4 + 4 + 82 =
    // 90 bytes.
    const std::size_t mpf_size = mpf_segment(0, 0, 0).size();
    // This is also the position in the file where the second picture starts, because it is
    // appended directly behind the primary.
    const std::size_t primary_size = primary.size() + mpf_size + added.size();
    // The index's offsets count from its own TIFF header, 10 bytes in.
    std::string out = primary.substr(0, 2) + mpf_segment(primary_size, tail.size(), primary_size - 10) + added +
                      primary.substr(2) + tail;
    ASSERT_TRUE(write_file(path, out));
}

// Matches any part of the "Group:Tag" key, so "GPS" finds both the group and tags with that in
// their name. The comparison is case-sensitive.
bool any_key(const nlohmann::json& tags, std::string_view needle) {
    for (const auto& [k, v] : tags.items())
        if (k.find(needle) != std::string::npos) return true;
    return false;
}

// What a strip must leave: no location, author, XMP, IPTC, comment or second
// picture; orientation, ICC profile and the picture itself unchanged.
void expect_stripped(const fs::path& in, const fs::path& out) {
    auto tags = exiftool_tags(out);
    // An empty result would let every check for absence below pass, so it must stop here.
    ASSERT_FALSE(tags.empty());
    // Needles with a group, such as "IFD0:Make", match just that place, while bare words match in
    // any group. "IFD1" is the directory that holds the thumbnail.
    for (std::string_view needle : {"GPS", "XMP", "Artist", "dc:Creator", "By-line", "IPTC", "Comment", "MPImage",
                                    "IFD0:Make", "IFD0:Model", "Lens", "Author", "Thumbnail", "IFD1"})
        EXPECT_FALSE(any_key(tags, needle)) << needle << "\n" << tags.dump(1);
    // exiftool reports only what it can reach and name. Searching the raw bytes also finds text
    // left in unlinked space, in unknown segments or behind the picture.
    const std::string bytes = read_text(out);
    for (std::string_view secret : {"Jane Roe", "Secret Author", "SECRETDATUM", "SECRET-EXTENDED", "SECRET-APP4", "SECRET-PRIVATE",
                                    "xmpmeta", "http://ns.adobe.com"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    // The default of 0 makes a missing tag fail just like a wrong one.
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
    EXPECT_EQ(tags.value("ICC_Profile:ProfileDescription", ""), ICC_DESCRIPTION);
    EXPECT_TRUE(same_pixels(in, out));
}

using PictureMetadata = TempDirTest;

TEST_F(PictureMetadata, JpegListsExifFieldsThenBlocks) {
    fs::path in = dir / "photo.jpg";
    make_camera_jpeg(in, true);
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md) << md.error().message();
    EXPECT_EQ(md->metadata_kind, MetadataKind::Picture);
    // The fixture's default byte order is "MM", which is big-endian.
    EXPECT_FALSE(md->little_endian);

    const auto* make = find_entry(*md, "Make");
    ASSERT_TRUE(make);
    EXPECT_EQ(make->group.kind, MetadataGroup::Kind::Image);
    EXPECT_EQ(make->value, "Acme");
    EXPECT_TRUE(make->editable);
    const auto* xres = find_entry(*md, "XResolution");
    ASSERT_TRUE(xres);
    // The resolution is listed together with its unit, here inch from ResolutionUnit=2, and is not
    // offered for editing.
    EXPECT_FALSE(xres->editable);
    EXPECT_NE(xres->value.find("inch"), std::string::npos) << xres->value;
    ASSERT_TRUE(find_entry(*md, "ExposureTime"));
    EXPECT_EQ(find_entry(*md, "ExposureTime")->group.kind, MetadataGroup::Kind::Exif);
    ASSERT_TRUE(find_entry(*md, "GPSLatitude"));
    EXPECT_EQ(find_entry(*md, "GPSLatitude")->group.kind, MetadataGroup::Kind::Gps);
    // These tags hold positions inside the file. They describe its layout and would be wrong after
    // any rewrite, so they must not appear as fields.
    for (std::string_view pointer : {"ExifIfdPointer", "GPSInfoIFDPointer", "StripOffsets", "JPEGInterchangeFormat"})
        EXPECT_FALSE(find_entry(*md, pointer)) << pointer;

    // EXIF first, then every block in file order, each as "N bytes".
    std::vector<std::string> blocks;
    // Set at the first block and never cleared, so a single EXIF field after any block fails the
    // check in the else branch.
    bool exif_done = false;
    for (const auto& e : md->entries) {
        if (std::holds_alternative<WholeBlock>(e.source)) {
            exif_done = true;
            blocks.push_back(e.key);
            EXPECT_TRUE(e.value.ends_with(" bytes")) << e.value;
            EXPECT_FALSE(e.editable);
        } else {
            EXPECT_FALSE(exif_done) << e.key;
        }
    }
    for (std::string_view key : {"MPF", "XMP", "APP4", "IPTC", "Comment"})
        EXPECT_NE(std::find(blocks.begin(), blocks.end(), key), blocks.end()) << key;
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), "XMP"), 2);  // standard and extended

    auto names = metadata_field_names(*md);
    EXPECT_NE(std::find(names.begin(), names.end(), "image/Make"), names.end());
    // The second of two blocks with the same key gets a "#2" suffix, so that a name still points
    // to one entry.
    EXPECT_NE(std::find(names.begin(), names.end(), "file/XMP#2"), names.end());
}

// Values outside libexif's own table read as what they mean, never as its
// "internal error".
TEST_F(PictureMetadata, ResolutionWithoutAUnitReadsAsNone) {
    fs::path in = dir / "photo.jpg";
    make_camera_jpeg(in, false);
    // A second exiftool run overrides the unit of 2 that the fixture set. The value 7 for
    // ColorSpace is planted to reach the case where no name is known.
    exiftool_set(in, {"-IFD0:ResolutionUnit=1", "-IFD0:XResolution=72", "-ExifIFD:ColorSpace=7"});
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md) << md.error().message();
    ASSERT_TRUE(find_entry(*md, "ResolutionUnit"));
    EXPECT_EQ(find_entry(*md, "ResolutionUnit")->value, "none");
    ASSERT_TRUE(find_entry(*md, "XResolution"));
    // With unit 1 the number stands alone, unlike in the test above, where the value also contains
    // "inch".
    EXPECT_EQ(find_entry(*md, "XResolution")->value, "72");
    ASSERT_TRUE(find_entry(*md, "ColorSpace"));
    // The raw number stays visible in front of the remark, so no information is lost.
    EXPECT_EQ(find_entry(*md, "ColorSpace")->value, "7 (a value the standard does not name)");
}

TEST_F(PictureMetadata, JpegEditChangesFieldsAndKeepsSecondPictureValid) {
    fs::path in = dir / "photo.jpg";
    fs::path out = dir / "edited.jpg";
    make_camera_jpeg(in, true);
    // Kept to prove later that writing to another path leaves the source file byte for byte as it
    // was.
    const std::string before = read_text(in);
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md);
    for (auto& e : md->entries)
        if (e.key == "Artist") e.value = "Someone Else";
    // Removing an entry from the list is how a field is deleted. Model is an EXIF field and
    // Comment a whole block, so both kinds of removal are covered.
    std::erase_if(md->entries, [](const MetadataEntry& e) { return e.key == "Model" || e.key == "Comment"; });
    ASSERT_TRUE(write_metadata(*md, {}, in, out));
    EXPECT_EQ(read_text(in), before);

    auto tags = exiftool_tags(out);
    EXPECT_EQ(tags.value("IFD0:Make", ""), "Acme");
    EXPECT_EQ(tags.value("IFD0:Artist", ""), "Someone Else");
    EXPECT_FALSE(tags.contains("IFD0:Model"));
    EXPECT_FALSE(tags.contains("File:Comment"));
    EXPECT_TRUE(tags.contains("GPS:GPSLatitude"));
    // The creator in the XMP block keeps its old value although the EXIF artist was changed: an
    // edit touches the listed field and does not carry over to other copies.
    EXPECT_EQ(tags.value("XMP-dc:Creator", ""), "Jane Roe");
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
    EXPECT_TRUE(same_pixels(in, out));

    // The index still finds the second picture, which kept its pixels but
    // not its own location and author.
    fs::path second = dir / "second-out.jpg";
    EXPECT_EQ(tags.value("MPF0:NumberOfImages", 0), 2);
    // exiftool follows the index to find this picture. Removing fields changes the size of the
    // primary, so an index that was not updated would point to the wrong byte and the output would
    // not start with a JPEG marker.
    auto r = run_program("exiftool", {"-b", "-PreviewImage", out.string()});
    ASSERT_FALSE(r.out.empty());
    ASSERT_TRUE(r.out.starts_with("\xFF\xD8"));
    ASSERT_TRUE(write_file(second, r.out));
    auto inner = exiftool_tags(second);
    // The width of 16 shows that this is the second picture and not the 8-pixel thumbnail.
    EXPECT_EQ(inner.value("File:ImageWidth", 0), 16);
    EXPECT_FALSE(any_key(inner, "GPS"));
    EXPECT_FALSE(any_key(inner, "Artist"));
    EXPECT_TRUE(decode_image_file(second));
}

TEST_F(PictureMetadata, JpegStripRemovesEveryCopyOfTheMetadata) {
    fs::path in = dir / "photo.jpg";
    fs::path out = dir / "stripped.jpg";
    make_camera_jpeg(in, true);
    // Proves that the fixture really contains each extra copy. Without this the strip could pass
    // simply because nothing was there to remove.
    auto planted = exiftool_tags(in);
    for (std::string_view key : {"JFIF:ThumbnailWidth", "IFD1:ThumbnailImage", "MPImage2:PreviewImage", "GPS:GPSLatitude"})
        ASSERT_TRUE(planted.contains(key)) << key;
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md);
    keep_orientation_only(*md);
    // One entry is left, yet expect_stripped still wants the ICC profile, so the profile must
    // survive without being listed.
    ASSERT_EQ(md->entries.size(), 1u);
    ASSERT_TRUE(write_metadata(*md, {}, in, out));
    expect_stripped(in, out);
}

TEST_F(PictureMetadata, DropIdentifyingTagsKeepsDatesAuthorAndXmp) {
    fs::path in = dir / "photo.jpg";
    fs::path out = dir / "anon.jpg";
    make_camera_jpeg(in, false);
    // The date is added because it has to survive, in contrast to the camera and location fields
    // checked below.
    exiftool_set(in, {"-DateTimeOriginal=2024:05:01 10:00:00", "-BodySerialNumber=SN123"});
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md);
    // This changes only the list in memory; the file is affected when write_metadata gets that
    // list.
    drop_identifying_tags(*md);
    ASSERT_TRUE(write_metadata(*md, {}, in, out));
    auto tags = exiftool_tags(out);
    for (std::string_view gone : {"IFD0:Make", "IFD0:Model", "IFD0:Software", "ExifIFD:LensModel",
                                  "ExifIFD:SerialNumber", "GPS:GPSLatitude"})
        EXPECT_FALSE(tags.contains(gone)) << gone;
    // Looks for the whole group, since removing the latitude alone would leave the longitude and
    // the reference letters.
    EXPECT_FALSE(any_key(tags, "GPS"));
    EXPECT_EQ(tags.value("IFD0:Artist", ""), "Jane Roe");
    EXPECT_TRUE(tags.contains("ExifIFD:DateTimeOriginal"));
    EXPECT_EQ(tags.value("XMP-dc:Creator", ""), "Jane Roe");
}

TEST_F(PictureMetadata, ExifByteOrderIsKeptOnRewrite) {
    for (std::string order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        fs::path in = dir / ("order-" + order + ".jpg");
        fs::path out = dir / ("order-" + order + "-out.jpg");
        make_camera_jpeg(in, false, order);
        // Makes sure the fixture has the order under test, so that the check on the output says
        // something about the rewrite.
        ASSERT_EQ(exiftool_tags(in).value("File:ExifByteOrder", ""), order);
        auto md = read_metadata({}, in);
        ASSERT_TRUE(md);
        EXPECT_EQ(md->little_endian, order == "II");
        for (auto& e : md->entries)
            if (e.key == "Make") e.value = "Other";
        ASSERT_TRUE(write_metadata(*md, {}, in, out));
        auto tags = exiftool_tags(out);
        EXPECT_EQ(tags.value("File:ExifByteOrder", ""), order);
        EXPECT_EQ(tags.value("IFD0:Make", ""), "Other");
        EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
        // Exposure and latitude are stored as fractions of 32-bit numbers, so a byte order applied
        // wrongly would give a wildly different value. The small tolerance allows for the
        // division.
        EXPECT_NEAR(tags.value("ExifIFD:ExposureTime", 0.0), 0.01, 1e-9);
        EXPECT_NEAR(tags.value("GPS:GPSLatitude", 0.0), 52.5, 1e-6);
    }
}

// Plants what expect_stripped needs in PNG and WebP files: orientation 6 and the ICC profile,
// which must stay, and the author, location and XMP, which must go.
void plant_common(const fs::path& path) {
    exiftool_set(path, {"-Artist=Jane Roe", "-Orientation=6", "-GPSLatitude=52.5", "-GPSLatitudeRef=N",
                        "-XMP-dc:Creator=Jane Roe", "-ICC_Profile<=" + ICC_FILE.string()});
}

std::string png_chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    // The length counts the data alone, while the checksum covers type and data. For 28 bytes of
    // data the length says 28, the checksum runs over 32, and the chunk takes 40 bytes in the
    // file.
    return be32(data.size()) + body +
           be32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

TEST_F(PictureMetadata, PngTextChunksAreBlocksByKeyword) {
    fs::path in = dir / "pic.png";
    fs::path out = dir / "edited.png";
    fs::path stripped = dir / "stripped.png";
    write_picture(in, ImageFormat::Png);
    plant_common(in);
    exiftool_set(in, {"-PNG:Title=Holiday", "-PNG:Author=Jane Roe"});
    // A private chunk of some program and an IDAT offset hint, after IHDR.
    std::string bytes = read_text(in);
    // Byte 33 is the first position after IHDR: 8 bytes of signature and a 25-byte chunk made of
    // length (4), type (4), data (13) and checksum (4).
    ASSERT_TRUE(write_file(in, bytes.substr(0, 33) + png_chunk("prVw", "SECRET-PRIVATE Jane Roe") +
                                   png_chunk("iDOT", std::string(28, '\0')) + bytes.substr(33)));
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md) << md.error().message();
    ASSERT_TRUE(find_entry(*md, "Title"));
    ASSERT_TRUE(find_entry(*md, "Author"));
    // PNG text is handled as a whole block, whereas Artist comes from the EXIF data and is changed
    // as a field further down.
    EXPECT_TRUE(std::holds_alternative<WholeBlock>(find_entry(*md, "Author")->source));
    ASSERT_TRUE(find_entry(*md, "Artist"));
    EXPECT_TRUE(find_entry(*md, "XML:com.adobe.xmp"));
    EXPECT_TRUE(find_entry(*md, "prVw"));
    // The offset hint is not offered in the list, so the caller has no say in whether it is kept.
    EXPECT_FALSE(find_entry(*md, "iDOT"));

    // The edit works on a copy, because the complete list is needed again for the strip at the
    // end.
    auto edit = *md;
    std::erase_if(edit.entries, [](const MetadataEntry& e) { return e.key == "Author"; });
    for (auto& e : edit.entries)
        if (e.key == "Artist") e.value = "Someone Else";
    ASSERT_TRUE(write_metadata(edit, {}, in, out));
    auto tags = exiftool_tags(out);
    EXPECT_EQ(tags.value("PNG:Title", ""), "Holiday");
    EXPECT_FALSE(tags.contains("PNG:Author"));
    EXPECT_EQ(tags.value("IFD0:Artist", ""), "Someone Else");
    EXPECT_TRUE(tags.contains("XMP-dc:Creator"));
    EXPECT_TRUE(same_pixels(in, out));
    EXPECT_NE(run_program("exiftool", {"-validate", out.string()}).out.find(": OK"), std::string::npos);
    // The private chunk stays because its entry was still in the list. The offset hint goes even
    // in a plain edit, since a change in the chunks before IDAT would make its offsets wrong.
    EXPECT_NE(read_text(out).find("prVw"), std::string::npos);
    EXPECT_EQ(read_text(out).find("iDOT"), std::string::npos);

    keep_orientation_only(*md);
    ASSERT_TRUE(write_metadata(*md, {}, in, stripped));
    expect_stripped(in, stripped);
}

TEST_F(PictureMetadata, WebpXmpAndExifFollowTheList) {
    fs::path in = dir / "pic.webp";
    fs::path out = dir / "edited.webp";
    fs::path stripped = dir / "stripped.webp";
    write_picture(in, ImageFormat::WebP);
    plant_common(in);
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md) << md.error().message();
    ASSERT_TRUE(find_entry(*md, "XMP"));
    ASSERT_TRUE(find_entry(*md, "Artist"));

    auto edit = *md;
    // Removes the XMP while the EXIF stays and changes, so the two are shown to be handled
    // independently.
    std::erase_if(edit.entries, [](const MetadataEntry& e) { return e.key == "XMP"; });
    for (auto& e : edit.entries)
        if (e.key == "Artist") e.value = "Someone Else";
    ASSERT_TRUE(write_metadata(edit, {}, in, out));
    auto tags = exiftool_tags(out);
    EXPECT_FALSE(any_key(tags, "XMP"));
    EXPECT_EQ(tags.value("IFD0:Artist", ""), "Someone Else");
    EXPECT_TRUE(same_pixels(in, out));

    // Uses the untouched list, so this strip starts from the input file and not from the edited
    // one.
    keep_orientation_only(*md);
    ASSERT_TRUE(write_metadata(*md, {}, in, stripped));
    expect_stripped(in, stripped);
}

TEST_F(PictureMetadata, StripWithoutOrientationLeavesNoExif) {
    fs::path in = dir / "plain.jpg";
    fs::path out = dir / "out.jpg";
    write_picture(in, ImageFormat::Jpeg);
    // No orientation is planted, so keep_orientation_only has nothing to keep and the EXIF data
    // must vanish as a whole, not remain as an empty directory.
    exiftool_set(in, {"-Artist=Jane Roe"});
    // Bytes after the end of the picture are listed and go with a strip.
    ASSERT_TRUE(write_file(in, read_text(in) + "SECRET-TRAILER Jane Roe"));
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md);
    ASSERT_TRUE(find_entry(*md, "Trailer"));
    // "SECRET-TRAILER" has 14 characters, the space is one and "Jane Roe" has 8, which makes 23.
    EXPECT_EQ(find_entry(*md, "Trailer")->value, "23 bytes");
    keep_orientation_only(*md);
    ASSERT_TRUE(write_metadata(*md, {}, in, out));
    auto tags = exiftool_tags(out);
    // exiftool reports a byte order only when it finds EXIF data, so this also catches a block
    // without any fields.
    EXPECT_FALSE(tags.contains("File:ExifByteOrder"));
    EXPECT_FALSE(any_key(tags, "IFD0"));
    EXPECT_EQ(read_text(out).find("SECRET"), std::string::npos);
    EXPECT_TRUE(same_pixels(in, out));
}

// Puts a little-endian TIFF's first directory behind 64 KiB of padding at
// the end of the file, where the EXIF reader alone would not look.
void move_first_ifd_far(const fs::path& path) {
    std::string d = read_text(path);
    ASSERT_TRUE(d.starts_with(std::string_view("II*\0", 4)));
    // Reads n bytes starting at `at`, highest byte first, with the low byte stored first: 08 00 00
    // 00 gives 8.
    auto le = [&](std::size_t at, int n) {
        std::size_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // Bytes 4 to 7 of the header give the directory's offset, and its first two bytes give the
    // number of entries.
    std::size_t at = le(4, 4), n = le(at, 2);
    // A directory is the 2-byte count, 12 bytes for each entry and a 4-byte offset of the next
    // one: 10 entries take 126 bytes.
    std::string ifd = d.substr(at, 2 + 12 * n + 4);
    // A TIFF directory must start at an even offset. The extra byte for an odd file size takes
    // care of that: 1001 + 70001 = 71002.
    d.append(70000 + (d.size() & 1), '\0');
    std::size_t moved = d.size();
    // Only the directory is copied. Offsets in a TIFF count from the start of the file, so its
    // entries still find their values at the old places.
    d += ifd;
    for (int i = 0; i < 4; ++i) d[4 + static_cast<std::size_t>(i)] = static_cast<char>((moved >> (8 * i)) & 0xFF);
    ASSERT_TRUE(write_file(path, d));
}

TEST_F(PictureMetadata, TiffAndAvifAreListedButNotWritten) {
    fs::path tiff = dir / "scan.tif";
    write_picture(tiff, ImageFormat::Tiff);
    exiftool_set(tiff, {"-Artist=Jane Roe", "-GPSLatitude=52.5", "-GPSLatitudeRef=N"});
    move_first_ifd_far(tiff);
    // exiftool must still find the author, which shows that the moved directory left a valid file.
    ASSERT_EQ(exiftool_tags(tiff).value("IFD0:Artist", ""), "Jane Roe");
    fs::path avif = dir / "still.avif";
    auto made = run_program("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x32", "-frames:v", "1",
                                       "-c:v", "libaom-av1", "-still-picture", "1", avif.string()});
    for (const fs::path& in : {tiff, avif}) {
        SCOPED_TRACE(in.filename().string());
        if (in == avif) {
            if (made.code != 0) continue;  // an FFmpeg without an AV1 encoder
            exiftool_set(in, {"-Artist=Jane Roe", "-GPSLatitude=52.5", "-GPSLatitudeRef=N"});
        }
        auto md = read_metadata({}, in);
        ASSERT_TRUE(md) << md.error().message();
        EXPECT_EQ(md->metadata_kind, MetadataKind::OtherPicture);
        const auto* artist = find_entry(*md, "Artist");
        ASSERT_TRUE(artist);
        EXPECT_EQ(artist->value, "Jane Roe");
        EXPECT_FALSE(artist->editable);
        ASSERT_TRUE(find_entry(*md, "GPSLatitude"));
        EXPECT_FALSE(find_entry(*md, "StripOffsets"));
        // Listing works for these formats but writing must be refused with a clear message, even
        // though the list was not changed.
        auto w = write_metadata(*md, {}, in, dir / "out.bin");
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().text, "this image format's metadata cannot be written");
    }
}

TEST_F(PictureMetadata, HeifExifExtentsAreCheckedBeforeTheyAreRead) {
    using Extents = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    struct Row {
        std::string what;
        std::string bytes;
        // Tells whether the Make field is expected. Reading itself has to succeed in every row,
        // because a bad EXIF item costs only its fields.
        bool listed;
    };
    // 26 bytes are what a TIFF header (8), an entry count (2), one entry (12) and a next-directory
    // offset (4) add up to. With the 4 bytes in front the item has 30, which the second row splits
    // into 10 and 20.
    const std::size_t item = 4 + 26;  // header offset and TIFF structure
    const Row rows[] = {
        {"one extent", heif_with_exif([&](std::size_t at, std::size_t) { return Extents{{at, item}}; }), true},
        {"two pieces in order",
         heif_with_exif([&](std::size_t at, std::size_t) { return Extents{{at, 10}, {at + 10, item - 10}}; }), true},
        {"the same bytes twice",
         heif_with_exif([&](std::size_t at, std::size_t) { return Extents{{at, item}, {at, item}}; }), false},
        {"past the end of the file",
         heif_with_exif([&](std::size_t at, std::size_t size) { return Extents{{at, size - at + 1}}; }), false},
        // 17 MiB of item from two pieces that each fit.
        {"more than the item may gather",
         heif_with_exif([&](std::size_t at, std::size_t) { return Extents{{at, 9u << 20}, {at + (9u << 20), 8u << 20}}; },
                        17u << 20),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path file = dir / "item.avif";
        ASSERT_TRUE(write_file(file, row.bytes));
        auto md = read_metadata({}, file);
        ASSERT_TRUE(md) << md.error().message();
        const auto* make = find_entry(*md, "Make");
        EXPECT_EQ(make != nullptr, row.listed);
        if (make) {
            // Three letters and the closing zero fill the four bytes of an entry's value field
            // exactly.
            EXPECT_EQ(make->value, "Acm");
        }
    }
    // 4,000 extents, each the whole file: nothing is gathered, so nothing
    // near their 4,000-fold sum is ever allocated.
    const fs::path bomb = dir / "bomb.heic";
    ASSERT_TRUE(write_file(bomb, heif_with_exif([](std::size_t, std::size_t size) { return Extents(4000, {0, size}); })));
    // 32,000 bytes are 8 for each of the 4,000 extents, so a larger file shows that the whole
    // table is present. Gathering them all would take more than 128 million bytes.
    ASSERT_GT(fs::file_size(bomb), 32000u);
    const std::size_t largest = largest_allocation_during([&] {
        auto md = read_metadata({}, bomb);
        ASSERT_TRUE(md);
        EXPECT_TRUE(md->entries.empty());
    });
    // The limit of 4 MiB lies far below that sum and still leaves room for ordinary buffers.
    EXPECT_LT(largest, 4u << 20);
}

TEST_F(PictureMetadata, BadPicturesFailClearly) {
    fs::path text = dir / "note.jpg";
    ASSERT_TRUE(write_file(text, "just some words"));
    auto r = read_metadata({}, text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tool, "Zentaruko");
    EXPECT_EQ(r.error().text, text.string() + ": not a JPEG, PNG or WebP file");

    fs::path cut = dir / "cut.png";
    write_picture(cut, ImageFormat::Png);
    std::string bytes = read_text(cut);
    // 40 bytes keep the signature and IHDR (33) and end 7 bytes into the next chunk, before its
    // 8-byte length and type are complete.
    ASSERT_TRUE(write_file(cut, bytes.substr(0, 40)));
    auto c = read_metadata({}, cut);
    ASSERT_FALSE(c);
    // Only the path in front is fixed here; the wording of the reason may change.
    EXPECT_TRUE(c.error().text.starts_with(cut.string() + ": ")) << c.error().text;

    auto missing = read_metadata({}, dir / "missing.webp");
    ASSERT_FALSE(missing);
    // A file that cannot be opened is told apart by its error kind, not by its text.
    EXPECT_EQ(missing.error().kind, EngineErrorKind::Io);
}

}  // namespace
}  // namespace zk::test
