// nxz_check <file.nxz> <file.map>: exit 0 when the .nxz holds the .map's size and, decoded by the
// test decoder (written apart from the compressor), its bytes; else 1 with the reason.
#include <cstdio>
#include <exception>
#include <span>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tests/support/nxz_decoder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nxz_check <file.nxz> <file.map>\n");
        return 2;
    }
    try {
        const std::vector<uint8_t> nxz = nox::readFile(nox::utf8ToPath(argv[1]));
        const std::vector<uint8_t> map = nox::readFile(nox::utf8ToPath(argv[2]));
        if (nxz.size() < 4 || nox::ByteReader(nxz, "nxz").readU32() != map.size()) {
            std::fprintf(stderr, "%s: the length doesn't match the .map's %zu bytes\n", argv[1], map.size());
            return 1;
        }
        if (vd::test::decodeNxz(std::span<const uint8_t>(nxz).subspan(4)).bytes != map) {
            std::fprintf(stderr, "%s: decoded bytes differ from %s\n", argv[1], argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
