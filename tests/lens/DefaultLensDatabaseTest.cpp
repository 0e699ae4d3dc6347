// The default lens database the build makes from the lens code table: the
// program's loader reads every coded lens of the table with the values meant.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lens/LensDatabase.h"

namespace {

// Both folders come from macros the build must define: the database is a build product, the table
// a source file.
const std::string kDefaultDatabase = std::string(AMBERTIDE_BIN_DIR) + "/share/ambertide/lensdb.ini";
const std::string kTable = std::string(AMBERTIDE_SOURCE_DIR) + "/data/leica-m-lens-codes.tsv";

// The standard whole and half stops up to f/16.
const std::vector<double> kStops = {1, 1.2, 1.4, 1.7, 2, 2.4, 2.8, 3.4, 4, 4.8, 5.6, 6.7, 8, 9.5, 11, 13, 16};

// An f-number times 65536, rounded to nearest: 2.8 gives 183500.8 and so 183501, 0.95 gives
// 62259.2 and so 62259.
int32_t fixedPoint(double fNumber) { return static_cast<int32_t>(std::lround(fNumber * 65536.0)); }

// The fields stay text because an empty one and a range such as 28-35-50 both carry meaning that a
// number would lose.
struct TableRow {
    std::string bits, lens, focal, widest;
};

// Splits each line after the header at its tabs. A field missing at the end of a line stays empty,
// and a table that cannot be opened gives no rows.
std::vector<TableRow> readTable() {
    std::ifstream in(kTable);
    std::vector<TableRow> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TableRow row;
        // Read only to step past the second column; the tests look lenses up by their bits.
        std::string code;
        std::getline(fields, row.bits, '\t');
        std::getline(fields, code, '\t');
        std::getline(fields, row.lens, '\t');
        std::getline(fields, row.focal, '\t');
        std::getline(fields, row.widest, '\t');
        rows.push_back(row);
    }
    return rows;
}

// ASSERT_EQ cannot be used in a function that returns a value, so a failed load is recorded here
// and the caller goes on with whatever db holds.
LensDatabase loadDefault() {
    LensDatabase db = LensDatabase::atFile(kDefaultDatabase);
    EXPECT_EQ(db.load(), DatabaseLoad::Loaded) << kDefaultDatabase;
    return db;
}

TEST(DefaultLensDatabase, EveryCodedLensOfTheTableIsReadWithItsValues) {
    const std::vector<TableRow> rows = readTable();
    // Without this, an unreadable or cut-off table would leave the loop below with little or
    // nothing to check.
    ASSERT_GT(rows.size(), 30u);
    const LensDatabase db = loadDefault();
    size_t listed = 0;
    for (const TableRow& row : rows) {
        SCOPED_TRACE(row.bits + " " + row.lens);
        const auto found = db.lenses.find(row.bits);
        if (row.focal.empty() || row.widest.empty()) {
            EXPECT_EQ(found, db.lenses.end()) << "an adapter has no section";
            continue;
        }
        ++listed;
        ASSERT_NE(found, db.lenses.end());
        const Lens& lens = found->second;
        EXPECT_EQ(lens.maker, "Leica");
        EXPECT_EQ(lens.model, row.lens);
        EXPECT_EQ(lens.serialNo, "");
        // A hyphen marks several focal lengths, which the database holds as 0. std::stod would
        // stop at the hyphen and give 28 for 28-35-50.
        const bool zoom = row.focal.find('-') != std::string::npos;
        EXPECT_DOUBLE_EQ(lens.focalLength, zoom ? 0.0 : std::stod(row.focal));

        const double widest = std::stod(row.widest);
        // The widest aperture comes first, then each standard stop strictly beyond it. For f/2.2
        // that is 144179, then 157286 for f/2.4; for f/2 the strict comparison keeps 131072 from
        // appearing twice.
        std::vector<int32_t> apertures{fixedPoint(widest)};
        for (double stop : kStops)
            if (stop > widest) apertures.push_back(fixedPoint(stop));
        EXPECT_EQ(lens.apertures, apertures);
    }
    // Every listed row was found above, so equal counts leave no room for extra sections. Two
    // listed rows with the same bits would also fail here, since they share one map entry.
    EXPECT_EQ(db.lenses.size(), listed) << "no section beyond the table's lenses";
}

// A few lenses written out by hand, so that a fault shared by the script and
// the reading of the table above cannot pass.
TEST(DefaultLensDatabase, WellKnownLenses) {
    const LensDatabase db = loadDefault();
    const struct {
        const char* bits;
        const char* model;
        double focal;
        // F-numbers times 65536, widest first: 131072 is f/2 and 1048576 is f/16.
        std::vector<int32_t> apertures;
    } cases[] = {
        {"100001", "Summicron-M 50mm f/2 (IV, V)", 50,
         {131072, 157286, 183501, 222822, 262144, 314573, 367002, 439091, 524288, 622592, 720896, 851968, 1048576}},
        {"110001", "Noctilux-M 50mm f/0.95 ASPH.", 50,
         {62259, 65536, 78643, 91750, 111411, 131072, 157286, 183501, 222822, 262144, 314573, 367002, 439091,
          524288, 622592, 720896, 851968, 1048576}},
        {"001100", "Thambar-M 90mm f/2.2", 90,
         {144179, 157286, 183501, 222822, 262144, 314573, 367002, 439091, 524288, 622592, 720896, 851968, 1048576}},
        {"101010", "Tri-Elmar-M 28-35-50mm f/4 ASPH.", 0,
         {262144, 314573, 367002, 439091, 524288, 622592, 720896, 851968, 1048576}},
        {"010000", "Tri-Elmar-M 16-18-21mm f/4 ASPH.", 0,
         {262144, 314573, 367002, 439091, 524288, 622592, 720896, 851968, 1048576}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const auto found = db.lenses.find(c.bits);
        ASSERT_NE(found, db.lenses.end());
        EXPECT_EQ(found->second.model, c.model);
        EXPECT_EQ(found->second.focalLength, c.focal);
        EXPECT_EQ(found->second.apertures, c.apertures);
    }
    EXPECT_EQ(db.lenses.count("101000"), 0u) << "the Macro-Adapter M";
}

}  // namespace
