// The repair of a DNG file that the camera wrote itself: read its three
// directories and two image blocks, turn the 8-bit codes into linear values,
// apply the sensor corrections and metadata fixes, encode the values back
// and write a complete new file.
//
// The camera's file may be the only copy of the picture and the repaired
// file usually replaces it. So nothing of the camera's layout is trusted
// before it has been checked: a file the repair cannot read completely and
// consistently is refused as damaged before anything is written, the input
// is read whole and closed before the output is opened, and the writer
// replaces the target only once the new file is complete.
#include <array>
#include <climits>
#include <cstdio>
#include <utility>

#include "cli/ErrorHandler.h"
#include "dng/DNGlib.h"
#include "io/FileIO.h"
#include "sensor/sensdb.h"
#include "sensor/sensorfixtools.h"

namespace {

constexpr uint32_t kIFD0Offset = 8;
constexpr size_t kMakerNoteMinLength = 94;
// The Leica MakerNote entries the repair reads.
constexpr uint16_t kSerialNumberTag = 0x0303;
constexpr uint16_t kLensTypeTag = 0x0310;
constexpr uint16_t kLightValueTags[3] = {0x0311, 0x0312, 0x0313};
constexpr size_t kTableEntries = 256;
constexpr uint16_t kMaxLinearValue = 16383;
constexpr uint16_t kLinearizationTable = 50712;
constexpr uint16_t kHostComputer = 316;
const char* const kRepairMarker = "ambertide";

// What the repair takes from the camera's file besides its directories.
struct CameraImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> preview;       // RGB preview, as stored
    std::vector<uint8_t> codes;         // one 8-bit code per raw pixel
    std::vector<uint16_t> table;        // code -> linear value
    std::optional<uint16_t> iso;        // first ISOSpeedRatings value, if any
    DNGlib::MakerNoteStruct makerNote;
};

// An entry's bytes as text: up to the first NUL.
std::string entryText(const DNGlib::TagMap& dir, uint16_t tag) {
    const auto it = dir.find(tag);
    if (it == dir.end()) return {};
    const auto& data = it->second.data;
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

bool entryContains(const DNGlib::TagMap& dir, uint16_t tag, const char* needle) {
    return entryText(dir, tag).find(needle) != std::string::npos;
}

// The values of an entry that TIFF allows as SHORT or LONG (sizes, strip
// tables, directory pointers); empty for any other type.
std::vector<uint32_t> unsignedValues(const DNGlib::TagMap& dir, uint16_t tag) {
    const auto it = dir.find(tag);
    if (it == dir.end()) return {};
    const DNGlib::IFDTag& e = it->second;
    if (e.type == tifftype::Long) return DNGlib::ParseLong(e.data, e.count);
    if (e.type == tifftype::Short) {
        const auto shorts = DNGlib::ParseShort(e.data, e.count);
        return std::vector<uint32_t>(shorts.begin(), shorts.end());
    }
    return {};
}

std::optional<uint32_t> firstValue(const DNGlib::TagMap& dir, uint16_t tag) {
    const auto values = unsignedValues(dir, tag);
    if (values.empty()) return std::nullopt;
    return values.front();
}

// The image block of a directory's strips, read as one block from the first
// offset. Only strips that follow one another without gaps form that block;
// any other arrangement would be read as a scrambled picture, so it counts
// as damaged.
struct Block {
    uint64_t offset = 0;
    uint64_t length = 0;
};

std::optional<Block> stripBlock(const DNGlib::TagMap& dir) {
    const auto offsets = unsignedValues(dir, dngtag::StripOffsets);
    const auto counts = unsignedValues(dir, dngtag::StripByteCounts);
    if (offsets.empty() || offsets.size() != counts.size()) return std::nullopt;
    Block block{offsets[0], 0};
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] != block.offset + block.length) return std::nullopt;
        block.length += counts[i];
    }
    return block;
}

bool isCameraDng(const DNGlib::TagMap& ifd0) {
    return entryContains(ifd0, dngtag::Make, "Leica Camera AG") && entryContains(ifd0, dngtag::Model, "M8");
}

// Reads the directory at the first value of pointerTag in ifd0 into dir.
bool readPointedDirectory(DNGlib& dng, const io::ByteReader& file, uint16_t pointerTag, DNGlib::TagMap* dir) {
    const auto offset = firstValue(dng.ifd0, pointerTag);
    return offset && dng.GetIFDs(file, *offset, dir).has_value();
}

// Reads and checks everything the repair uses. Returns 0, 19 when the file
// is not a camera DNG, 17 when it is unreadable or damaged.
int readCameraDng(DNGlib& dng, const std::string& path, CameraImage& image) {
    std::vector<uint8_t> bytes;
    if (!io::readWholeFile(path, bytes)) return err::DngDamaged;
    const io::ByteReader file(bytes);

    // The camera check looks at what could be read, so that a file of
    // another make is named as such even when its IFD0 is damaged further on;
    // a file cut off before its Make and Model is simply damaged.
    const bool ifd0Whole = dng.GetIFDs(file, kIFD0Offset, &dng.ifd0).has_value();
    if (!isCameraDng(dng.ifd0)) {
        const bool named = dng.ifd0.count(dngtag::Make) && dng.ifd0.count(dngtag::Model);
        return ifd0Whole || named ? err::NotCameraDng : err::DngDamaged;
    }
    if (!ifd0Whole) return err::DngDamaged;
    if (!readPointedDirectory(dng, file, dngtag::SubIFDs, &dng.subIfd) ||
        !readPointedDirectory(dng, file, dngtag::ExifIFD, &dng.exifIfd))
        return err::DngDamaged;

    const auto width = firstValue(dng.subIfd, dngtag::ImageWidth);
    const auto height = firstValue(dng.subIfd, dngtag::ImageLength);
    if (!width || !height || *width == 0 || *height == 0) return err::DngDamaged;
    image.width = *width;
    image.height = *height;
    const uint64_t pixels = uint64_t(*width) * *height;

    const auto makerNote = dng.exifIfd.find(dngtag::MakerNote);
    if (makerNote == dng.exifIfd.end()) return err::DngDamaged;
    const auto values = DNGlib::readMakerNote(makerNote->second.data);
    if (!values) return err::DngDamaged;
    image.makerNote = *values;

    const auto preview = stripBlock(dng.ifd0);
    const auto raw = stripBlock(dng.subIfd);
    if (!preview || preview->length != DNGlib::kPreviewBytes) return err::DngDamaged;
    if (!raw || raw->length != pixels || pixels > uint64_t(INT_MAX)) return err::DngDamaged;
    // Both blocks must lie in the file before any buffer is made for them.
    if (!file.has(preview->offset, preview->length) || !file.has(raw->offset, raw->length)) return err::DngDamaged;

    const auto table = dng.subIfd.find(kLinearizationTable);
    if (table == dng.subIfd.end() || table->second.type != tifftype::Short) return err::DngDamaged;
    image.table = DNGlib::ParseShort(table->second.data, table->second.count);
    if (image.table.size() < kTableEntries) return err::DngDamaged;

    if (const auto iso = dng.exifIfd.find(dngtag::ISOSpeedRatings); iso != dng.exifIfd.end()) {
        const auto isoValues = DNGlib::ParseShort(iso->second.data, iso->second.count);
        if (!isoValues.empty()) image.iso = isoValues.front();
    }

    image.preview.resize(preview->length);
    image.codes.resize(raw->length);
    if (!file.copyTo(preview->offset, preview->length, image.preview.data()) ||
        !file.copyTo(raw->offset, raw->length, image.codes.data()))
        return err::DngDamaged;  // not reached: both blocks were checked above

    // The strips become one block each; the layout gives them their offsets.
    dng.AddIFDTag(&dng.ifd0, dngtag::StripByteCounts, static_cast<uint32_t>(preview->length));
    dng.AddIFDTag(&dng.ifd0, dngtag::StripOffsets, uint32_t(0));
    dng.AddIFDTag(&dng.ifd0, dngtag::RowsPerStrip, uint32_t(240));
    dng.AddIFDTag(&dng.subIfd, dngtag::StripByteCounts, static_cast<uint32_t>(raw->length));
    dng.AddIFDTag(&dng.subIfd, dngtag::StripOffsets, uint32_t(0));
    dng.AddIFDTag(&dng.subIfd, dngtag::RowsPerStrip, image.height);
    return 0;
}

// The sensor corrections of the camera's body on the linear image. Returns
// 0, or 17 when the dark field fix needs the ISO value and the file has none.
int fixSensor(DNGlib& dng, CameraImage& image, std::vector<uint16_t>& linear, sensdb* db, bool darkFieldCreate,
              bool darkFieldFix, bool estimateRows, bool markOnly, ErrorHandler& errors) {
    const int loaded = db ? db->LoadSensData() : 1;
    if (loaded != 0 && !darkFieldCreate) {
        errors.PrintError(err::SensorDbMissing);
        return 0;
    }
    const uint32_t camera = image.makerNote.serialNumber;
    sensdb::Sensdbtype values;
    if (db) {
        if (const auto it = db->cameras.find(static_cast<int>(camera)); it != db->cameras.end()) values = it->second;
    }
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    sensorfixtools fixes;

    if (!values.lines.empty() && values.lines.size() % 4 == 0) {
        if (dng.verbose) std::printf("Fixing pixel errors...");
        fixes.fixPixelLine(camera, &linear, width, height, db, markOnly);
        if (dng.verbose) std::printf("Done!\n");
    } else if (!values.lines.empty()) {
        std::printf("No pixel error correction values available for camera No.%u.\n", camera);
    }

    if (darkFieldCreate) errors.PrintError(err::DarkfieldFromDng);

    // The marker of an earlier repair: the dark field is corrected once only.
    const bool alreadyCorrected = entryContains(dng.ifd0, kHostComputer, kRepairMarker);
    if (!darkFieldFix || alreadyCorrected) return 0;
    if (values.levelCorrection.empty()) {
        std::printf("No dark field correction values available for camera No.%u.\n", camera);
        return 0;
    }
    if (!image.iso) return err::DngDamaged;
    if (dng.verbose) std::printf("Fixing sensor dark field...");
    fixes.fixBlackLevels(camera, &linear, *image.iso, width, height, width * height, db, estimateRows);
    if (dng.verbose) std::printf("Done!\n");
    dng.AddIFDTag(&dng.ifd0, kHostComputer, std::string(kRepairMarker));
    return 0;
}

// The value field of the MakerNote entry with the given tag, or nothing when
// the note has no such entry inside its bytes. The camera writes its entries
// in a fixed order, and in files without a user profile entry (0x0302) the
// five the repair reads are the 2nd and the 4th to 7th. Later firmware adds
// that entry after the first, which moves every later one down a place; the
// entries are therefore found by their tag numbers, which gives the same
// fields for the files of the fixed order.
std::optional<uint32_t> makerNoteField(const io::ByteReader& note, uint16_t tag) {
    const auto count = note.u16(8);
    if (!count) return std::nullopt;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t entry = 10 + 12 * uint64_t(i);
        const auto entryTag = note.u16(entry);
        const auto field = note.u32(entry + 8);
        if (!entryTag || !field) return std::nullopt;
        if (*entryTag == tag) return field;
    }
    return std::nullopt;
}

// Square-root codes of all 14-bit values, made once.
std::array<uint8_t, kMaxLinearValue + 1> makeCodeTable() {
    std::array<uint8_t, kMaxLinearValue + 1> codes{};
    uint32_t c = 0;
    for (uint32_t v = 0; v <= kMaxLinearValue; ++v) {
        while ((c + 1) * (c + 1) <= 4 * v) ++c;
        codes[v] = static_cast<uint8_t>(c);
    }
    return codes;
}

// The codes of the corrected image, in place of the camera's codes. A value
// that no correction changed keeps the camera's code: the camera's table
// gives code c the value floor(c * c / 4), whose square-root code is c - 1
// for every odd c, so encoding it again would merge each odd code into the
// even one below it, halving the levels of the picture at every repair.
void encodeLinear(const std::vector<uint16_t>& linear, const std::vector<uint16_t>& table,
                  std::vector<uint8_t>& codes) {
    for (size_t i = 0; i < codes.size(); ++i)
        if (linear[i] != table[codes[i]]) codes[i] = DNGlib::linearToCode(linear[i]);
}

}  // namespace

uint8_t DNGlib::linearToCode(uint16_t value) {
    static const auto codes = makeCodeTable();
    return value > kMaxLinearValue ? uint8_t(255) : codes[value];
}

std::optional<DNGlib::MakerNoteStruct> DNGlib::readMakerNote(const std::vector<uint8_t>& makerNote) {
    if (makerNote.size() < kMakerNoteMinLength) return std::nullopt;
    const io::ByteReader note(makerNote);
    // Each light value: a numerator and a denominator at the offset that
    // the entry's value field holds, counted from the note's first byte.
    auto lightValue = [&note](uint16_t tag) -> std::optional<std::pair<int32_t, int32_t>> {
        const auto at = makerNoteField(note, tag);
        if (!at) return std::nullopt;
        const auto pair = note.sub(*at, 8);
        if (!pair) return std::nullopt;
        const auto values = ParseSLong(*pair, 2);
        return std::make_pair(values[0], values[1]);
    };
    const auto serialNumber = makerNoteField(note, kSerialNumberTag);
    const auto lensValue = makerNoteField(note, kLensTypeTag);
    const auto mn0311 = lightValue(kLightValueTags[0]);
    const auto mn0312 = lightValue(kLightValueTags[1]);
    const auto mn0313 = lightValue(kLightValueTags[2]);
    if (!serialNumber || !lensValue || !mn0311 || !mn0312 || !mn0313) return std::nullopt;
    MakerNoteStruct s;
    s.serialNumber = *serialNumber;
    s.lensValue = *lensValue;
    s.mn0311 = *mn0311;
    s.mn0312 = *mn0312;
    s.mn0313 = *mn0313;
    return s;
}

int DNGlib::fixDNG(std::string folder, std::string name, bool verbose, bool lensFix, bool sensorFix,
                   bool darkFieldCreate, bool darkFieldFix, bool estimateRows, bool markOnly, sensdb* db,
                   std::string lensOverride, std::string outputDir) {
    this->verbose = verbose;
    if (verbose) std::printf("Reading DNG Image...");
    withPreview = true;
    ifd0.clear();
    subIfd.clear();
    exifIfd.clear();
    ErrorHandler errors;
    const std::string fileName = name + ".DNG";

    CameraImage image;
    if (const int status = readCameraDng(*this, folder + fileName, image)) return errors.PrintError(status, fileName);

    // One linear value per pixel; codes above the table's end cannot occur
    // (the table holds at least 256 entries).
    std::vector<uint16_t> linear(image.codes.size());
    for (size_t i = 0; i < linear.size(); ++i) linear[i] = image.table[image.codes[i]];
    if (verbose) std::printf("Done\n");

    if (sensorFix) {
        const int status = fixSensor(*this, image, linear, db, darkFieldCreate, darkFieldFix, estimateRows, markOnly,
                                     errors);
        if (status) return errors.PrintError(status, fileName);
    }

    fixDNGMetadata(image.makerNote, lensFix, lensOverride);

    encodeLinear(linear, image.table, image.codes);
    return writeDNGTree(outputDir, fileName, reinterpret_cast<const char*>(image.codes.data()),
                        reinterpret_cast<const char*>(image.preview.data()), static_cast<int>(image.codes.size()),
                        static_cast<int>(image.preview.size()));
}
