/*
 * Maps a section name to a function that decodes the body and encodes it again. The table is
 * generated from the record list in the header, and FloorMap is handled ahead of it to avoid
 * holding all its pairs.
 */
#include "formats/map/section_codecs.h"

#include "formats/map/info_sections.h"
#include "formats/map/list_sections.h"
#include "formats/map/object_data.h"
#include "formats/map/wall_sections.h"

namespace nox::map {

namespace {

struct SectionCodec {
    std::string_view name;
    void (*recode)(std::span<const uint8_t> body, ByteWriter& w);
};

// The reader finishes before the writer starts, so a refused body appends nothing. The lambda
// captures nothing, which lets it convert to the plain function pointer in SectionCodec.
#define NOX_SECTION_CODEC(Type) \
    SectionCodec{#Type, [](std::span<const uint8_t> body, ByteWriter& w) { write##Type(read##Type(body), w); }},

const SectionCodec kCodecs[] = {NOX_MAP_SECTION_RECORDS(NOX_SECTION_CODEC)};

#undef NOX_SECTION_CODEC

static_assert(std::size(kCodecs) == sectionNames.size());

} // namespace

bool recodeSection(std::string_view name, std::span<const uint8_t> body, ByteWriter& w) {
    // A floor may repeat cells without bound: its pairs go through one at a time.
    if (name == "FloorMap") {
        recodeFloorMap(body, w);
        return true;
    }
    for (const SectionCodec& codec : kCodecs) {
        if (codec.name == name) {
            codec.recode(body, w);
            return true;
        }
    }
    return false;
}

} // namespace nox::map
