/*
 * Looks entries up in one kept copy of the file's text, while a save edits the bytes handed over
 * by the rewrite and leaves that copy unchanged.
 */
#include "sensor/FlatDatabase.h"

DatabaseLoad FlatDatabase::loadOnce() {
    if (loaded_) return *loaded_;
    auto content = std::make_shared<std::vector<uint8_t>>();
    loaded_ = file_.read(*content);
    // After any other result text_ stays null, so entriesOf finds no entries.
    if (*loaded_ == DatabaseLoad::Loaded) text_ = std::move(content);
    return *loaded_;
}

FlatFieldEntries FlatDatabase::entriesOf(uint32_t camera, const std::string& lens) const {
    if (!text_) return {};
    return readFlatFieldEntries(*text_, camera, lens);
}

db::SaveResult FlatDatabase::saveEntry(const FlatFieldEntry& entry, const db::LockWaiting& waiting) const {
    return file_.rewrite([&](const std::vector<uint8_t>& current) { return flatFieldTextWith(current, entry); },
                         waiting);
}
