#include "cli/OutputPlan.h"

#include <map>
#include <numeric>
#include <utility>

#include "cli/ImageJob.h"
#include "cli/InputDiscovery.h"
#include "io/FileIO.h"
#include "io/FileNames.h"
#include "io/FileSystem.h"

namespace {

// True for the UTF-8 bytes at text[at] of a combining mark (U+0300 to
// U+036F: the accents that a decomposed name, as a Mac writes it, puts after
// its letter).
bool isCombiningMarkAt(const std::string& text, size_t at) {
    if (at + 1 >= text.size()) return false;
    const auto first = static_cast<unsigned char>(text[at]), second = static_cast<unsigned char>(text[at + 1]);
    return (first == 0xCC && second >= 0x80 && second <= 0xBF) || (first == 0xCD && second >= 0x80 && second <= 0xAF);
}

// Names a file system may take for one entry, so that the folder itself is
// asked about them: the same but for the case of their ASCII letters, for
// their letters beyond ASCII, written composed or decomposed (a letter and
// its combining marks, as a Mac writes names), and for the dots and spaces
// at their end (Windows drops them). What is left of a name is its ASCII
// characters but those a combining mark follows.
std::string foldedName(std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    std::string folded;
    const std::string upper = io::upperCaseAscii(name);
    for (size_t at = 0; at < upper.size(); ++at) {
        if (static_cast<unsigned char>(upper[at]) >= 0x80) continue;
        if (!isCombiningMarkAt(upper, at + 1)) folded += upper[at];
    }
    return folded;
}

// True when the file system of folder takes the names a and b (which differ)
// for one entry. When the folder cannot be asked, the names are taken for
// one: that only makes their images run one after the other.
bool oneEntry(const std::string& folder, const std::string& a, const std::string& b) {
    return io::takenForOneEntry(folder, a, b).value_or(true);
}

// The entries of the output tree that the run's DNG paths name: each the
// first spelling met of an entry, with the later spellings that its folder
// takes for it.
class OutputEntries {
public:
    explicit OutputEntries(std::string root) { entries_.push_back({std::move(root), {}, {}}); }

    // The entry called name in the folder entry parent.
    size_t entry(size_t parent, const std::string& name) {
        const auto spelled = entries_[parent].spellings.find(name);
        if (spelled != entries_[parent].spellings.end()) return spelled->second;
        const std::string folded = foldedName(name);
        const auto [first, last] = entries_[parent].byFolded.equal_range(folded);
        for (auto it = first; it != last; ++it)
            if (oneEntry(entries_[parent].path, it->second.first, name)) {
                const size_t same = it->second.second;
                entries_[parent].spellings.emplace(name, same);
                return same;
            }
        const size_t made = entries_.size();
        entries_.push_back({entries_[parent].path + name + "/", {}, {}});
        entries_[parent].spellings.emplace(name, made);
        entries_[parent].byFolded.emplace(folded, std::make_pair(name, made));
        return made;
    }
    [[nodiscard]] size_t count() const { return entries_.size(); }

private:
    struct Entry {
        std::string path;  // as a folder: its first spelling, with a separator
        std::map<std::string, size_t> spellings;
        std::multimap<std::string, std::pair<std::string, size_t>> byFolded;  // the first spellings
    };
    std::vector<Entry> entries_;
};

// The folders of a subfolder ("100LEICA/", "DCIM/100LEICA/"), one by one.
std::vector<std::string> foldersOf(const std::string& subfolder) {
    std::vector<std::string> folders;
    size_t start = 0;
    for (size_t cut = subfolder.find('/'); cut != std::string::npos; cut = subfolder.find('/', start)) {
        if (cut > start) folders.push_back(subfolder.substr(start, cut - start));
        start = cut + 1;
    }
    return folders;
}

// Sets of images, each named by its first image.
class ImageSets {
public:
    explicit ImageSets(size_t count) : first_(count) { std::iota(first_.begin(), first_.end(), size_t(0)); }
    size_t firstOf(size_t image) {
        while (first_[image] != image) image = first_[image] = first_[first_[image]];
        return image;
    }
    void join(size_t a, size_t b) {
        a = firstOf(a);
        b = firstOf(b);
        if (a != b) first_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<size_t> first_;
};

// The input files of each image that exist: the image's own file and, for a
// RAW file, its JPG and BIA.
std::vector<std::string> inputFilesOf(const ImageEntry& entry) {
    std::vector<std::string> files{entry.path()};
    if (!isRawName(entry.name)) return files;
    for (const char* extension : {"JPG", "BIA"})
        if (const auto partner = io::findWithExtensionInAnyCase(entry.folder, entry.baseName(), extension))
            files.push_back(entry.folder + *partner);
    return files;
}

// An input of the run: the image it belongs to and its path.
struct Input {
    size_t image = 0;
    std::string path;
};

// What a DNG path that exists would replace, for an image that may not
// replace it: the end of its error line; nothing when the image may.
std::optional<std::string> replaced(const RunConfig& cfg, size_t image, const std::string& dngPath,
                                    const std::map<io::FileIdentity, Input>& inputs) {
    const std::optional<io::FileIdentity> target = io::fileIdentity(dngPath);
    if (!target) return std::nullopt;
    const ImageEntry& entry = cfg.images[image];
    const auto input = inputs.find(*target);
    if (input != inputs.end()) {
        // A camera DNG's repair replaces the camera DNG itself, and only that.
        const bool ownRepair = input->second.image == image && !isRawName(entry.name) &&
                               input->second.path == entry.path();
        if (ownRepair) return std::nullopt;
        return dngPath + " is the input " + input->second.path;
    }
    // A DNG the camera wrote, of no image of this run: a folder scan would
    // take it for one, and -r puts no other picture in its place.
    if (io::fileKind(dngPath) == io::FileKind::File && io::fileLength(dngPath) == CameraDngSize)
        return dngPath + " is a DNG the camera wrote";
    return std::nullopt;
}

}  // namespace

bool OutputPlan::anyShared() const {
    for (size_t image = 0; image < firstSharing.size(); ++image)
        if (firstSharing[image] != image) return true;
    return false;
}

OutputPlan planOutputs(const RunConfig& cfg) {
    const size_t total = cfg.images.size();
    OutputPlan plan;
    plan.refusals.resize(total);

    // Each image's DNG and output folders as entries of the output tree.
    OutputEntries tree(cfg.outputDir);
    std::vector<size_t> dngEntry(total);
    std::vector<std::vector<size_t>> imagesAt;  // by entry: the images whose path passes it
    std::vector<bool> isDng;                    // by entry: some image's DNG
    const auto touch = [&](size_t entry, size_t image, bool dng) {
        if (imagesAt.size() < tree.count()) {
            imagesAt.resize(tree.count());
            isDng.resize(tree.count());
        }
        imagesAt[entry].push_back(image);
        if (dng) isDng[entry] = true;
    };
    for (size_t image = 0; image < total; ++image) {
        const ImageEntry& entry = cfg.images[image];
        size_t at = 0;
        for (const std::string& folder : foldersOf(entry.subfolder)) touch(at = tree.entry(at, folder), image, false);
        dngEntry[image] = tree.entry(at, dngNameFor(entry));
        touch(dngEntry[image], image, true);
    }
    ImageSets sets(total);
    for (size_t entry = 0; entry < imagesAt.size(); ++entry)
        if (isDng[entry])
            for (size_t image : imagesAt[entry]) sets.join(imagesAt[entry].front(), image);
    plan.firstSharing.resize(total);
    for (size_t image = 0; image < total; ++image) plan.firstSharing[image] = sets.firstOf(image);

    // Without -r nothing that exists is replaced: the images that would are
    // skipped as their turn comes.
    if (!cfg.refresh) return plan;
    std::map<io::FileIdentity, Input> inputs;
    for (size_t image = 0; image < total; ++image)
        for (std::string& file : inputFilesOf(cfg.images[image]))
            if (const auto identity = io::fileIdentity(file)) inputs.emplace(*identity, Input{image, std::move(file)});
    std::map<size_t, size_t> firstWriter;  // by DNG entry: the first image that writes it
    for (size_t image = 0; image < total; ++image) {
        const std::string dngPath = dngPathFor(cfg, cfg.images[image]);
        plan.refusals[image] = replaced(cfg, image, dngPath, inputs);
        if (plan.refusals[image]) continue;
        const auto writer = firstWriter.emplace(dngEntry[image], image);
        if (!writer.second)
            plan.refusals[image] = dngPath + " is the DNG of " + cfg.images[writer.first->second].path();
    }
    return plan;
}
