// The IPTC reader: datasets of records 2 and 8 found after the "Photoshop 3.0" header of APP13.
#include <cstring>

#include "pixtaJPegExif.h"

namespace {

// One row of the dataset name table: a record number, a dataset number within it, and the name
// IptcDatasetName answers for the pair.
struct TDatasetName {
    uint8_t Record;
    uint8_t Dataset;
    const char* Name;
};

// Searched from the first row; dataset 0 never matches.
constexpr TDatasetName DatasetNames[] = {
    {2, 0, "Record Version"},
    {2, 3, "Object Type Ref"},
    {2, 4, "Object Attribute Ref"},
    {2, 5, "Object name"},
    {2, 7, "Edit Status"},
    {2, 8, "Editorial Update"},
    {2, 10, "Urgency"},
    {2, 12, "Subject Reference"},
    {2, 15, "Category"},
    {2, 20, "Supplemental category"},
    {2, 22, "Fixture ID"},
    {2, 25, "Keywords"},
    {2, 26, "Content Location Code"},
    {2, 27, "Content Location Name"},
    {2, 30, "Release Date"},
    {2, 35, "Release Time"},
    {2, 37, "Expiration Date"},
    {2, 38, "Expiration Time"},
    {2, 40, "Special Instructions"},
    {2, 42, "Action Advised"},
    {2, 45, "Reference Service"},
    {2, 47, "Reference Date"},
    {2, 50, "Reference Number"},
    {2, 55, "Date created"},
    {2, 60, "Time created"},
    {2, 62, "Digital Creation Date"},
    {2, 63, "Digital Creation Time"},
    {2, 65, "Originating Program"},
    {2, 70, "Program version"},
    {2, 75, "Object Cycle"},
    {2, 80, "ByLine"},
    {2, 85, "ByLine Title"},
    {2, 90, "City"},
    {2, 92, "Sublocation"},
    {2, 95, "Province/State"},
    {2, 100, "Country/Primary Location Code"},
    {2, 101, "Country/Primary Location Name"},
    {2, 103, "Original Transmission Reference"},
    {2, 105, "Image headline"},
    {2, 110, "Image credit"},
    {2, 115, "Source"},
    {2, 116, "Copyright Notice"},
    {2, 118, "Contact"},
    {2, 120, "Image caption"},
    {2, 122, "Image caption writer"},
    {2, 130, "Image type"},
    {2, 131, "Image Orientation"},
    {2, 135, "Language ID"},
    {8, 10, "Subfile"},
};
// Holds the row count fixed, so that adding or dropping a row without changing this number fails
// to compile.
static_assert(sizeof(DatasetNames) / sizeof(DatasetNames[0]) == 49);

constexpr char Header[] = "Photoshop 3.0";  // with its zero byte: 14 bytes
constexpr size_t HeaderSize = sizeof(Header);
// The comparison in IsIptcSegment covers all 14 bytes, the zero byte included, so "Photoshop 3.0x"
// is no IPTC header.
static_assert(HeaderSize == 14);
// Tag marker, record, dataset and the big-endian data length.
constexpr size_t DatasetHeaderSize = 5;
constexpr uint8_t TagMarker = 0x1C;

// The named slot of a record-2 dataset, or nullptr.
std::string* Slot(tIPTC& S, uint8_t Dataset)
{
    // Every case here also has a row in DatasetNames, so a slot is filled only for a dataset that
    // IptcDatasetName names.
    switch (Dataset) {
    case 5: return &S.ObjectName;
    case 10: return &S.Urgency;
    case 15: return &S.Category;
    case 20: return &S.SuppCategory;
    case 55: return &S.DateCreated;
    case 60: return &S.TimeCreated;
    case 65: return &S.OriginatingProgram;
    case 70: return &S.ProgramVersion;
    case 80: return &S.ByLine;
    case 90: return &S.City;
    case 100: return &S.LocationCode;
    case 101: return &S.LocationName;
    case 103: return &S.TransmissionRef;
    case 105: return &S.ImageHeadline;
    case 110: return &S.ImageCredit;
    case 115: return &S.Source;
    case 120: return &S.ImageCaption;
    case 122: return &S.ImageCaptionWriter;
    case 130: return &S.ImageType;
    default: return nullptr;
    }
}

bool IsIptcSegment(const tmarker& M)
{
    // Requiring at least one byte after the header keeps size - 1 in ReadSegment from wrapping
    // round.
    return M.Valid && M.Kind == mkAPP13 && M.Data.size() > HeaderSize &&
           std::memcmp(M.Data.data(), Header, HeaderSize) == 0;
}

// Reads the datasets of one segment. Every pass moves on by at least a dataset header, so the
// loop ends.
void ReadSegment(const std::vector<uint8_t>& P, tiptcField& Result)
{
    const size_t size = P.size();
    size_t pos = HeaderSize;
    for (;;) {
        // Skips any bytes up to the next tag marker; it stops one byte short of the end, and the
        // next check then rejects the too-short rest.
        while (pos < size - 1 && P[pos] != TagMarker)
            ++pos;
        if (size - pos < DatasetHeaderSize)
            return;
        const uint8_t marker = P[pos];
        const uint8_t record = P[pos + 1];
        const uint8_t dataset = P[pos + 2];
        // Big-endian: the bytes 01 2C give a length of 300.
        const uint16_t length = static_cast<uint16_t>(P[pos + 3] << 8 | P[pos + 4]);
        pos += DatasetHeaderSize;
        // For records other than 2 and 8, only the five header bytes are passed, so the search for
        // the next marker runs through their data.
        if (marker == TagMarker && (record == 2 || record == 8)) {
            // Data that ends exactly at the end of the payload is whole.
            if (length > size - pos)
                return;
            tiptcentry e;
            e.Record = record;
            e.Dataset = dataset;
            e.Length = length;
            e.Value.assign(reinterpret_cast<const char*>(&P[pos]), length);
            e.Name = IptcDatasetName(record, dataset);
            e.Known = !e.Name.empty();
            if (e.Known && record == 2)
                if (std::string* slot = Slot(Result.IPTC, dataset))
                    *slot = e.Value;
            Result.Entries.push_back(std::move(e));
            pos += length;
            // Count is never reset between segments, so it totals the record 2 and 8 datasets of
            // every IPTC segment.
            ++Result.Count;
        }
        if (pos >= size)
            return;
    }
}

}  // namespace

std::string IptcDatasetName(uint8_t Record, uint8_t Dataset)
{
    // Linear search in table order; the Dataset != 0 test leaves Record Version (2:0) nameless, so
    // its entries have Known false.
    for (const TDatasetName& row : DatasetNames)
        if (row.Record == Record && row.Dataset == Dataset && Dataset != 0)
            return row.Name;
    return {};
}

bool ReadIptcData(const tJPegStructure& Structure, tiptcField& Result)
{
    // Reset first, so a false answer never leaves the fields of an earlier read behind.
    Result = tiptcField();
    if (!Structure.Valid)
        return false;
    for (const tmarker& m : Structure.Markers) {
        if (!IsIptcSegment(m))
            continue;
        ReadSegment(m.Data, Result);
        // Set for every IPTC segment found, even one that yields no dataset; the datasets of later
        // segments are appended after those of earlier ones.
        Result.Valid = true;
        Result.IPTC.Valid = true;
    }
    return Result.Valid;
}
