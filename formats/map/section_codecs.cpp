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

#define NOX_SECTION_CODEC(Type) \
    SectionCodec { #Type, [](std::span<const uint8_t> body, ByteWriter& w) { write##Type(read##Type(body), w); } }

// In the order of sectionNames.
const SectionCodec kCodecs[] = {
    NOX_SECTION_CODEC(MapInfo),     NOX_SECTION_CODEC(WallMap),     NOX_SECTION_CODEC(FloorMap),
    NOX_SECTION_CODEC(SecretWalls), NOX_SECTION_CODEC(DestructableWalls), NOX_SECTION_CODEC(WayPoints),
    NOX_SECTION_CODEC(DebugData),   NOX_SECTION_CODEC(WindowWalls), NOX_SECTION_CODEC(GroupData),
    NOX_SECTION_CODEC(ScriptObject), NOX_SECTION_CODEC(AmbientData), NOX_SECTION_CODEC(Polygons),
    NOX_SECTION_CODEC(MapIntro),    NOX_SECTION_CODEC(ScriptData),  NOX_SECTION_CODEC(ObjectTOC),
    NOX_SECTION_CODEC(ObjectData),
};

#undef NOX_SECTION_CODEC

static_assert(std::size(kCodecs) == sectionNames.size());

} // namespace

bool recodeSection(std::string_view name, std::span<const uint8_t> body, ByteWriter& w) {
    for (const SectionCodec& codec : kCodecs) {
        if (codec.name == name) {
            codec.recode(body, w);
            return true;
        }
    }
    return false;
}

} // namespace nox::map
