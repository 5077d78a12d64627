// The converter's command line.
//   --game-dir --out --rules --mod --stock-maps --release --write-known --write-sources
//   --sources-note --function <value>    (a value option as the last word is unknown)
//   --survey --conflicts --hashes        flags, in any position
//   --help -h /?                         the usage text
//   any other word beginning "--"        unknown option
//   any other word                       a maps folder or a single .map file
// The first help word or unknown option ends the parsing.
#pragma once

#include <string>
#include <vector>

#include "tools/vardun_conv/driver/run_records.h"

namespace vd {

struct ParsedOptions {
    enum class Outcome { Run, Help, Unknown };
    Outcome outcome = Outcome::Run;
    std::string unknownWord; // for Unknown
    Options options;
};

ParsedOptions parseOptions(const std::vector<std::string>& words);

} // namespace vd
