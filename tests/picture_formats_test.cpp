// SPDX-License-Identifier: MIT
// The HEIF/AVIF, WebP and JPEG XL readers on files the Debian tools make at
// test time from pictures the fixture builders draw: pixels against the source
// within a bound suited to each kind of coding, every orientation (HEIF by its
// transforms only: avifenc writes them, for HEIC the test adds an irot box to
// heif-enc's file; WebP by its EXIF; JPEG XL by its codestream), 10, 12 and 16
// bits, alpha, a grid, the first frame of an animation; and damaged files
// refused with a message naming them. A missing tool fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/decode.h"
#include "picture/heif.h"
#include "picture/jxl.h"
#include "picture/webp.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::Bytes;
using picture::Format;

// A source picture as the tools read it: width × height, RGBA, top row first.
struct Source {
    std::string name;
    int width, height;
    Bytes rgba;
};

// Quadrants red, green over blue, white under a fine ramp that lossy coders
// keep; alpha (when asked) 255 on the left half, 96 on the right; swapped
// puts green, red over white, blue (a second animation frame).
Source Quadrants(const std::string& name, int width, int height, bool alpha = false,
                 bool swapped = false) {
    Source s{name, width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool left = (x < width / 2) != swapped, top = y < height / 2;
            int r = 0, g = 0, b = 0;
            if (top && left) r = 230;
            if (top && !left) g = 230;
            if (!top && left) b = 230;
            if (!top && !left) r = g = b = 230;
            const int ramp = (x + y) % 16;
            s.rgba.insert(s.rgba.end(), {uint8_t(r + ramp), uint8_t(g + ramp), uint8_t(b + ramp),
                                         uint8_t(alpha && !left ? 96 : 255)});
        }
    return s;
}

// The source as a PNG: 8 or 16 bits (each sample repeated), RGB or RGBA.
Bytes Png(const Source& s, int depth, bool alpha) {
    fixtures::PngFields f;
    f.width = uint32_t(s.width);
    f.height = uint32_t(s.height);
    f.colourType = alpha ? 6 : 2;
    f.depth = depth;
    for (size_t i = 0; i < s.rgba.size(); ++i) {
        if (!alpha && i % 4 == 3) continue;
        for (int k = 0; k < depth / 8; ++k)
            f.rows.push_back(s.rgba[i]);
    }
    return fixtures::MakePng(f);
}

// The stored pixel that orientation o (EXIF's numbering) shows at (x, y) of a
// picture stored sw × sh.
void StoredAt(int o, int sw, int sh, int x, int y, int& sx, int& sy) {
    switch (o) {
    case 2:
        sx = sw - 1 - x, sy = y;
        break;
    case 3:
        sx = sw - 1 - x, sy = sh - 1 - y;
        break;
    case 4:
        sx = x, sy = sh - 1 - y;
        break;
    case 5:
        sx = y, sy = x;
        break;
    case 6:
        sx = y, sy = sh - 1 - x;
        break;
    case 7:
        sx = sw - 1 - y, sy = sh - 1 - x;
        break;
    case 8:
        sx = sw - 1 - y, sy = x;
        break;
    default:
        sx = x, sy = y;
        break;
    }
}

// Mean absolute difference per sample between the decoded picture and the
// source laid onto black and seen in orientation o; and the largest
// difference at the middle of each quadrant as seen, away from the edges
// where chroma subsampling blurs. Fails when the sizes differ.
struct Difference {
    double mean = 1e9;
    int centres = 1 << 20;
};
Difference Compare(const picture::Image& image, const Source& s, int o) {
    const bool swap = o >= 5;
    Difference d;
    if (image.width != (swap ? s.height : s.width) || image.height != (swap ? s.width : s.height)) {
        ADD_FAILURE() << "decoded " << image.width << " x " << image.height;
        return d;
    }
    double total = 0;
    d.centres = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            int sx = 0, sy = 0;
            StoredAt(o, s.width, s.height, x, y, sx, sy);
            const uint8_t* want = &s.rgba[(size_t(sy) * size_t(s.width) + size_t(sx)) * 4];
            const uint8_t* got = image.Row(y) + size_t(x) * 4;
            EXPECT_EQ(got[3], 255);
            const bool centre = (x % (image.width / 2) == image.width / 4) &&
                                (y % (image.height / 2) == image.height / 4);
            for (int c = 0; c < 3; ++c) {
                const int expected = (want[c] * want[3] + 127) / 255;
                const int diff = std::abs(int(got[c]) - expected);
                total += diff;
                if (centre) d.centres = std::max(d.centres, diff);
            }
        }
    d.mean = total / (double(image.width) * image.height * 3);
    return d;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; its output goes to a log beside the files.
bool Run(const std::string& command, const std::string& log) {
    return std::system(("(" + command + ") >>'" + log + "' 2>&1").c_str()) == 0;
}

// ISO base media boxes (size, type, contents) of a HEIF file, for adding a
// transform that heif-enc cannot write.
uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
uint64_t GetN(const Bytes& b, size_t at, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v = v << 8 | b[at + i];
    return v;
}
void PutN(Bytes& b, size_t at, unsigned bytes, uint64_t v) {
    for (unsigned i = 0; i < bytes; ++i)
        b[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}
struct Box {
    size_t at = 0, size = 0;
};
// The child box of type among the boxes from `from` to `to`; size 0 when none.
Box Child(const Bytes& b, size_t from, size_t to, const char* type, size_t* count = nullptr) {
    Box found;
    size_t n = 0;
    for (size_t at = from; at + 8 <= to && Get32(b, at) >= 8; at += Get32(b, at), ++n)
        if (found.size == 0 && std::equal(type, type + 4, b.begin() + ptrdiff_t(at + 4)))
            found = {at, Get32(b, at)};
    if (count) *count = n;
    return found;
}

// The HEIF file with an irot property (angle: quarter turns anticlockwise)
// added to its primary item: the box appended to ipco, its association to
// the item's entry in ipma, the sizes of the boxes around them mended, and
// the item locations after them moved on. Version 0 or 1 iloc and ipma with
// one-byte associations, as heif-enc writes them; {} for any other layout.
Bytes WithIrot(Bytes f, uint8_t angle) {
    const Box meta = Child(f, 0, f.size(), "meta");
    if (!meta.size) return {};
    const size_t in = meta.at + 12, end = meta.at + meta.size; // meta is a full box
    const Box pitm = Child(f, in, end, "pitm"), iloc = Child(f, in, end, "iloc"),
              iprp = Child(f, in, end, "iprp");
    if (!pitm.size || !iloc.size || !iprp.size || f[pitm.at + 8] != 0) return {};
    const unsigned primary = unsigned(GetN(f, pitm.at + 12, 2));
    const Box ipco = Child(f, iprp.at + 8, iprp.at + iprp.size, "ipco");
    const Box ipma = Child(f, iprp.at + 8, iprp.at + iprp.size, "ipma");
    size_t properties = 0;
    Child(f, ipco.at + 8, ipco.at + ipco.size, "none", &properties);
    if (!ipco.size || !ipma.size || ipma.at < ipco.at || f[ipma.at + 8] != 0 ||
        (f[ipma.at + 11] & 1) || properties >= 127)
        return {};
    // The primary item's entry: item (16 bits), count (8), one byte per association.
    size_t at = ipma.at + 16, countAt = 0, entryEnd = 0;
    for (uint32_t e = 0, entries = Get32(f, ipma.at + 12); e < entries; ++e) {
        const unsigned item = unsigned(GetN(f, at, 2)), n = f[at + 2];
        if (item == primary) countAt = at + 2, entryEnd = at + 3 + n;
        at += 3 + n;
    }
    if (!countAt) return {};
    const uint8_t irot[9] = {0, 0, 0, 9, 'i', 'r', 'o', 't', angle};
    const size_t insertAt = ipco.at + ipco.size, added = sizeof irot + 1;
    f.insert(f.begin() + ptrdiff_t(entryEnd), uint8_t(0x80 | (properties + 1))); // essential
    f[countAt] = uint8_t(f[countAt] + 1);
    Put32(f, ipma.at, Get32(f, ipma.at) + 1);
    f.insert(f.begin() + ptrdiff_t(insertAt), irot, irot + sizeof irot);
    Put32(f, ipco.at, Get32(f, ipco.at) + sizeof irot);
    Put32(f, iprp.at, Get32(f, iprp.at) + uint32_t(added));
    Put32(f, meta.at, Get32(f, meta.at) + uint32_t(added));
    // iloc lies before the insertion: its file offsets past it move on.
    if (iloc.at > insertAt) return {};
    const unsigned version = f[iloc.at + 8];
    if (version > 1) return {};
    const unsigned offsetSize = f[iloc.at + 12] >> 4, lengthSize = f[iloc.at + 12] & 15,
                   baseSize = f[iloc.at + 13] >> 4,
                   indexSize = version == 1 ? f[iloc.at + 13] & 15 : 0;
    size_t p = iloc.at + 16;
    for (unsigned i = 0, items = unsigned(GetN(f, iloc.at + 14, 2)); i < items; ++i) {
        p += 2; // item
        unsigned method = 0;
        if (version == 1) method = f[p + 1] & 15, p += 2;
        p += 2; // data reference
        const size_t base = p;
        const uint64_t baseOffset = GetN(f, p, baseSize);
        p += baseSize;
        const unsigned extents = unsigned(GetN(f, p, 2));
        p += 2;
        if (method == 0 && baseSize && baseOffset >= insertAt)
            PutN(f, base, baseSize, baseOffset + added);
        for (unsigned e = 0; e < extents; ++e) {
            p += indexSize;
            const uint64_t offset = GetN(f, p, offsetSize);
            if (method == 0 && !baseSize && offset >= insertAt)
                PutN(f, p, offsetSize, offset + added);
            p += offsetSize + lengthSize;
        }
    }
    return f;
}

struct Case {
    std::string what;
    Format format;
    // The shell commands that make OUT from IN (the source PNG) and, for an
    // animation, IN2 (the second frame's).
    std::string make;
    int depth = 8; // the source PNG's bits per sample
    bool alpha = false;
    int orientation = 1; // as seen: EXIF's numbering of what the reader must apply
    double meanBound = 0;
    int centreBound = 0;
    int width = 64, height = 48;
    int irot = 0; // an irot property of this angle added to the file made
};

// Writes the case's source and second frame, runs its commands and gives the file made.
Bytes Make(const Case& c, const fixtures::ScratchDir& dir, const Source& source) {
    const std::string in = dir.Write("in.png", Png(source, c.depth, c.alpha));
    const std::string in2 = dir.Write(
        "in2.png", Png(Quadrants("other", c.width, c.height, c.alpha, true), c.depth, c.alpha));
    const std::string out = dir.Path() + "/out";
    std::remove(out.c_str());
    // One pass from the left: a path put in (a scratch name may hold "IN") is
    // never looked at again.
    std::string command;
    const std::pair<std::string, std::string> keys[] = {{"IN2", in2}, {"IN", in}, {"OUT", out}};
    for (size_t at = 0; at < c.make.size();) {
        bool replaced = false;
        for (const auto& [key, value] : keys) {
            if (c.make.compare(at, key.size(), key) != 0) continue;
            command += "'" + value + "'";
            at += key.size();
            replaced = true;
            break;
        }
        if (!replaced) command += c.make[at++];
    }
    const std::string log = dir.Path() + "/tools.log";
    if (!Run(command, log)) {
        ADD_FAILURE() << c.what << ": `" << c.make
                      << "` failed (are libavif-bin, libheif-examples, "
                      << "webp, libjxl-tools and libimage-exiftool-perl installed?):\n"
                      << std::string(ReadAll(log).begin(), ReadAll(log).end());
        return {};
    }
    const Bytes made = ReadAll(out);
    if (c.irot == 0) return made;
    const Bytes turned = WithIrot(made, uint8_t(c.irot));
    if (turned.empty()) ADD_FAILURE() << c.what << ": no irot could be added to the file made";
    return turned;
}

// Lossy coding at these settings keeps every quadrant's colour within about
// 40 of the source and the whole picture within a mean of about 6 (chroma
// subsampled at the quadrants' edges); lossless keeps it exactly.
constexpr double LossyMean = 8;
constexpr int LossyCentre = 40;

std::vector<Case> Cases() {
    const std::string avif = "avifenc -s 8 --min 0 --max 20 ";
    // avifenc's transforms and the EXIF orientation each one shows
    // (irot: quarter turns anticlockwise; imir 0: top to bottom, 1: left to right).
    const struct {
        const char* options;
        int orientation;
    } transforms[] = {{"", 1},
                      {"--imir 1", 2},
                      {"--irot 2", 3},
                      {"--imir 0", 4},
                      {"--irot 3 --imir 1", 5},
                      {"--irot 3", 6},
                      {"--irot 1 --imir 1", 7},
                      {"--irot 1", 8}};
    std::vector<Case> cases;
    for (const auto& t : transforms)
        cases.push_back({std::string("AVIF ") + (*t.options ? t.options : "as stored"),
                         Format::Heif, avif + t.options + " IN OUT", 8, false, t.orientation,
                         LossyMean, LossyCentre});
    // An EXIF orientation in the file is never applied on top of the transforms.
    cases.push_back({"AVIF --irot 3 with EXIF orientation 8", Format::Heif,
                     avif + "--irot 3 IN OUT.avif && exiftool -q -n -Orientation=8 -o OUT OUT.avif",
                     8, false, 6, LossyMean, LossyCentre});
    cases.push_back({"AVIF 10 bits", Format::Heif, avif + "-d 10 IN OUT", 16, false, 1, LossyMean,
                     LossyCentre});
    cases.push_back({"AVIF 12 bits 4:4:4", Format::Heif, avif + "-d 12 -y 444 IN OUT", 16, false, 1,
                     LossyMean, LossyCentre});
    cases.push_back(
        {"AVIF alpha", Format::Heif, avif + "IN OUT", 8, true, 1, LossyMean, LossyCentre});
    cases.push_back({"AVIF premultiplied alpha", Format::Heif, avif + "--premultiply IN OUT", 8,
                     true, 1, LossyMean, LossyCentre});
    Case grid{"AVIF 2 x 2 grid", Format::Heif, avif + "-g 2x2 IN OUT", 8, false, 1,
              LossyMean,         LossyCentre};
    grid.width = grid.height = 128; // libavif's tiles are at least 64 × 64
    cases.push_back(grid);
    cases.push_back({"AVIF animation: its first frame", Format::Heif, avif + "IN IN2 OUT", 8, false,
                     1, LossyMean, LossyCentre});

    const std::string heic = "heif-enc -q 90 ";
    cases.push_back({"HEIC", Format::Heif, heic + "-o OUT.heic IN && mv OUT.heic OUT", 8, false, 1,
                     LossyMean, LossyCentre});
    cases.push_back({"HEIC 10 bits", Format::Heif, heic + "-b 10 -o OUT.heic IN && mv OUT.heic OUT",
                     16, false, 1, LossyMean, LossyCentre});
    cases.push_back({"HEIC alpha", Format::Heif, heic + "-o OUT.heic IN && mv OUT.heic OUT", 8,
                     true, 1, LossyMean, LossyCentre});
    // heif-enc writes no transform: each quarter turn is added to its boxes.
    for (const auto& [angle, orientation] : {std::pair<int, int>{1, 8}, {2, 3}, {3, 6}}) {
        Case turned{"HEIC with irot " + std::to_string(angle) + " added",
                    Format::Heif,
                    heic + "-o OUT.heic IN && mv OUT.heic OUT",
                    8,
                    false,
                    orientation,
                    LossyMean,
                    LossyCentre};
        turned.irot = angle;
        cases.push_back(turned);
    }
    cases.push_back({"HEIC with EXIF orientation 6 (no transform)", Format::Heif,
                     heic + "-o OUT.heic IN && exiftool -q -n -Orientation=6 -o OUT OUT.heic", 8,
                     false, 1, LossyMean, LossyCentre});

    for (int o = 1; o <= 8; ++o)
        cases.push_back({"WebP with EXIF orientation " + std::to_string(o), Format::Webp,
                         "cwebp -quiet -q 90 IN -o OUT.webp && exiftool -q -n -Orientation=" +
                             std::to_string(o) + " -o OUT OUT.webp",
                         8, false, o, LossyMean, LossyCentre});
    cases.push_back({"WebP without EXIF", Format::Webp, "cwebp -quiet -q 90 IN -o OUT", 8, false, 1,
                     LossyMean, LossyCentre});
    cases.push_back({"WebP lossy with alpha", Format::Webp, "cwebp -quiet -q 90 IN -o OUT", 8, true,
                     1, LossyMean, LossyCentre});
    cases.push_back({"WebP lossless with alpha", Format::Webp,
                     "cwebp -quiet -lossless -exact IN -o OUT", 8, true, 1, 0, 0});
    cases.push_back({"WebP animation: its first frame", Format::Webp,
                     "img2webp -lossless IN IN2 -o OUT", 8, false, 1, 0, 0});

    // cjxl takes the orientation of a PNG's EXIF into the codestream's header.
    for (int o = 1; o <= 8; ++o)
        cases.push_back({"JPEG XL with codestream orientation " + std::to_string(o), Format::Jxl,
                         "exiftool -q -n -Orientation=" + std::to_string(o) +
                             " -o OUT.png IN && cjxl --quiet -d 0 OUT.png OUT",
                         8, false, o, 0, 0});
    cases.push_back({"JPEG XL lossy", Format::Jxl, "cjxl --quiet -d 1 IN OUT", 8, false, 1,
                     LossyMean, LossyCentre});
    cases.push_back(
        {"JPEG XL 16 bits lossless", Format::Jxl, "cjxl --quiet -d 0 IN OUT", 16, false, 1, 0, 0});
    cases.push_back(
        {"JPEG XL lossless with alpha", Format::Jxl, "cjxl --quiet -d 0 IN OUT", 8, true, 1, 0, 0});
    cases.push_back({"JPEG XL container", Format::Jxl, "cjxl --quiet -d 1 --container=1 IN OUT", 8,
                     false, 1, LossyMean, LossyCentre});
    return cases;
}

TEST(PictureFormats, EachFileDecodesToItsSourceSeenUpright) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        fixtures::ScratchDir dir;
        const Source source = Quadrants("source", c.width, c.height, c.alpha);
        const Bytes file = Make(c, dir, source);
        if (file.empty()) continue;
        ASSERT_EQ(picture::SniffFormat(file.data(), std::min(file.size(), picture::SniffBytes)),
                  c.format);
        picture::Image image;
        try {
            image = picture::DecodePicture(file.data(), file.size(), "pic");
        } catch (const picture::ImageError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const Difference d = Compare(image, source, c.orientation);
        EXPECT_LE(d.mean, c.meanBound);
        EXPECT_LE(d.centres, c.centreBound);
        // The same picture seen in another orientation of the same size is far off:
        // the comparison does tell the turns apart.
        const int other =
            c.orientation <= 4 ? (c.orientation == 1 ? 3 : 1) : (c.orientation == 5 ? 7 : 5);
        EXPECT_GT(Compare(image, source, other).mean, 30);
    }
}

// A file cut short, and one damaged inside, of each kind: refused by the
// entry point with a message that names the file.
TEST(PictureFormats, TruncatedAndDamagedFilesAreRefusedWithTheirName) {
    const struct {
        const char* what;
        std::string make;
        size_t damageAt; // where 16 bytes are overwritten with 0xFF
    } kinds[] = {
        {"AVIF", "avifenc -s 8 IN OUT", 40}, // inside the meta box's headers
        {"HEIC", "heif-enc -q 50 -o OUT.heic IN && mv OUT.heic OUT", 40},
        {"WebP", "cwebp -quiet -q 50 IN -o OUT", 20}, // the VP8 frame header
        {"JPEG XL", "cjxl --quiet -d 1 IN OUT", 2},   // the size header and image metadata
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        fixtures::ScratchDir dir;
        Case c{k.what, Format::Unknown, k.make};
        const Source source = Quadrants("source", 64, 48);
        const Bytes whole = Make(c, dir, source);
        if (whole.empty()) continue;
        std::vector<std::pair<std::string, Bytes>> broken;
        for (size_t keep : {whole.size() / 2, whole.size() - 1, size_t(40)})
            broken.push_back({"cut to " + std::to_string(keep) + " bytes",
                              Bytes(whole.begin(), whole.begin() + ptrdiff_t(keep))});
        Bytes damaged = whole;
        std::fill(damaged.begin() + ptrdiff_t(k.damageAt),
                  damaged.begin() + ptrdiff_t(k.damageAt + 16), 0xFF);
        broken.push_back({"damaged", damaged});
        for (const auto& [how, bytes] : broken) {
            try {
                picture::DecodePicture(bytes.data(), bytes.size(), "dir/pic");
                ADD_FAILURE() << how << ": decoded";
            } catch (const picture::ImageError& e) {
                const std::string message = e.what();
                EXPECT_EQ(message.rfind("dir/pic: ", 0), 0u) << how << ": " << message;
                EXPECT_GT(message.size(), std::string("dir/pic: ").size()) << how;
            }
        }
    }
}

// The size in the header is checked before anything is decoded: a file that
// is whole but larger than the cap is refused, naming its size.
TEST(PictureFormats, APictureLargerThanTheCapIsRefusedBeforeDecoding) {
    const struct {
        const char* what;
        std::string make;
        picture::Image (*decode)(const uint8_t*, size_t, const std::string&, uint64_t);
    } kinds[] = {
        {"AVIF", "avifenc -s 8 IN OUT", picture::DecodeHeif},
        {"WebP", "cwebp -quiet IN -o OUT", picture::DecodeWebp},
        {"JPEG XL", "cjxl --quiet IN OUT", picture::DecodeJxl},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        fixtures::ScratchDir dir;
        Case c{k.what, Format::Unknown, k.make};
        const Bytes file = Make(c, dir, Quadrants("source", 64, 48));
        if (file.empty()) continue;
        EXPECT_EQ(k.decode(file.data(), file.size(), "pic", 64 * 48).width, 64);
        try {
            k.decode(file.data(), file.size(), "pic", 64 * 48 - 1);
            ADD_FAILURE() << "decoded";
        } catch (const picture::ImageError& e) {
            EXPECT_EQ(std::string(e.what()), "pic: picture too large (64 x 48 pixels)");
        }
    }
}

} // namespace
