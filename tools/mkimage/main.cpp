// mkimage: writes sample ROM code images, their string-address files and a
// bitmap map in the layout that tests/support/image_fixture.h describes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/image_fixture.h"
#include "update/firmware_image.h"

namespace {

// Exit codes of main. Usage returns the last one for every command-line error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: mkimage [options]\n"
    "Writes a sample ROM code image, its string-address file and, on request,\n"
    "a 640-byte bitmap map. Output depends only on the options.\n"
    "\n"
    "  --all               write the whole sample set instead of one image:\n"
    "                      ROM.BIN (0xFE type 2), FE1.BIN to FE9.BIN, FC4.BIN,\n"
    "                      FC1.BIN (a family personalisation does not list),\n"
    "                      each with its .adr file, and BMPMAP.BIN\n"
    "  --out-dir DIR       directory to write into (default: the current one)\n"
    "  --name FILE         ROM code file name, 1 to 12 characters with a dot at\n"
    "                      position 2 to 9 (default ROM.BIN); the string-address\n"
    "                      file is the name up to the dot followed by \"adr\"\n"
    "  --type N            image type byte, 0 to 255 (default 2)\n"
    "  --marker N          image marker byte: 0xFE for a 6-byte header and a\n"
    "                      scrambled payload, 0xFC for a 2-byte plain image, or\n"
    "                      any other byte for an unlisted family (default 0xFE)\n"
    "  --length N          image length in bytes, 768 to 65536 (default 16384)\n"
    "  --seed N            seed of the filler bytes, 0 to 4294967295 (default:\n"
    "                      the type byte)\n"
    "  --map-fields        add PlainLength and MapOffset to the string-address\n"
    "                      file (the default for an 0xFE type-6 image)\n"
    "  --no-map-fields     write only the first three fields\n"
    "  --plain-length N    plain-window length of an 0xFE payload (default 0x100)\n"
    "  --map-offset N      MapOffset, 511 to 65024; the 640 map bytes must end\n"
    "                      inside the payload (default 0x1000)\n"
    "  --bmp FILE          also write a bitmap map under this name\n"
    "  --bmp-seed N        seed of the bitmap map bytes (default 1)\n"
    "  --help              show this text\n"
    "\n"
    "Numbers are decimal or hexadecimal with 0x. The descriptor area starts at\n"
    "image offset 0x200 in every family, and the serial descriptor lies 3 x 26\n"
    "bytes after its start, where the serial characters go.\n"
    "Exit codes: 0 done, 1 a file could not be written, 2 a bad option.\n";

// Filled by Parse. seedGiven and mapFields keep what the command line asked for, because the
// defaults they override depend on the final type and marker, which may come later among the
// arguments.
struct Options {
  bool all = false;
  bool help = false;
  std::string outDir;
  std::string name = "ROM.BIN";
  image_fixture::ImageRecipe recipe;
  bool seedGiven = false;
  int mapFields = -1;  // -1: as the family has it
  std::string bmpFile;
  std::uint32_t bmpSeed = image_fixture::kSampleBmpMapSeed;
};

// Reads the whole of text as a number from 0 to max; base 0 makes strtoull take 0x10 as 16. On
// failure error names the option, and value may already have been overwritten.
bool ParseNumber(std::string_view option, const std::string& text, unsigned long long max,
                 unsigned long long& value, std::string& error) {
  // strtoull would skip a leading space and accept a sign, turning -1 into a huge unsigned value
  // without an error. Empty text has to stop here too: nothing would be converted, and end would
  // sit on the terminator as if all had been read.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
    error = "option " + std::string(option) + " needs a number, not '" + text + "'";
    return false;
  }
  char* end = nullptr;
  // strtoull reports overflow through errno and does not clear it on success, so a value left by
  // an earlier call would look like a failure.
  errno = 0;
  value = std::strtoull(text.c_str(), &end, 0);
  // end stops at the first character that is not part of the number: for 12k it points at the k,
  // and the text is refused.
  if (errno != 0 || *end != '\0') {
    error = "option " + std::string(option) + " needs a number, not '" + text + "'";
    return false;
  }
  // The callers rely on this bound for their narrowing casts: 255 fits a byte, 0xFFFFFFFF fits 32
  // bits.
  if (value > max) {
    error = "option " + std::string(option) + " is at most " + std::to_string(max) + ", not " + text;
    return false;
  }
  return true;
}

// dot counts from 0, so 1 to 8 means one to eight characters before the first dot; ROM.BIN has it
// at 3. A slash is refused because the directory belongs in --out-dir.
bool ValidName(const std::string& name) {
  const std::size_t dot = name.find('.');
  return !name.empty() && name.size() <= 12 && dot != std::string::npos && dot >= 1 && dot <= 8 &&
         name.find('/') == std::string::npos;
}

// Works in two steps: the loop stores the options one by one, then the values that depend on
// several of them are settled, so their order does not matter. A repeated option keeps its last
// value. False comes with a message in error, and options may then be partly filled.
bool Parse(const std::vector<std::string>& args, Options& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--all") {
      options.all = true;
      continue;
    }
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg == "--map-fields" || arg == "--no-map-fields") {
      options.mapFields = arg == "--map-fields" ? 1 : 0;
      continue;
    }
    // Tested before the value is fetched, so an unknown option at the end is reported as unknown
    // and not as lacking a value. A name added here needs its own branch below, or its number ends
    // up in bmpSeed.
    const bool takesValue = arg == "--out-dir" || arg == "--name" || arg == "--type" || arg == "--marker" ||
                            arg == "--length" || arg == "--seed" || arg == "--plain-length" ||
                            arg == "--map-offset" || arg == "--bmp" || arg == "--bmp-seed";
    if (!takesValue) {
      error = "unknown option '" + arg + "'";
      return false;
    }
    if (i + 1 == args.size()) {
      error = "option " + arg + " needs a value";
      return false;
    }
    // Takes the next argument whatever it looks like and moves i past it: in --name --all, the
    // second word is tried as a file name and refused for want of a dot.
    const std::string& value = args[++i];
    unsigned long long number = 0;
    if (arg == "--out-dir") {
      options.outDir = value;
    } else if (arg == "--name" || arg == "--bmp") {
      if (!ValidName(value)) {
        error = "option " + arg +
                " needs a file name of 1 to 12 characters with a dot at position 2 to 9, not '" + value + "'";
        return false;
      }
      (arg == "--name" ? options.name : options.bmpFile) = value;
    } else if (arg == "--type" || arg == "--marker") {
      if (!ParseNumber(arg, value, 255, number, error)) return false;
      (arg == "--type" ? options.recipe.type : options.recipe.marker) = static_cast<std::uint8_t>(number);
    } else if (arg == "--length") {
      if (!ParseNumber(arg, value, kImageBufferSize, number, error)) return false;
      // This lower bound also keeps the subtraction of the header size after the loop from
      // wrapping below zero.
      if (number < image_fixture::kMinLength) {
        error = "option --length is at least " + std::to_string(image_fixture::kMinLength) + ", not " + value;
        return false;
      }
      options.recipe.length = static_cast<std::uint32_t>(number);
    } else if (arg == "--map-offset") {
      if (!ParseNumber(arg, value, kMaxMapOffset, number, error)) return false;
      if (number < kMinMapOffset) {
        error = "option --map-offset is at least " + std::to_string(kMinMapOffset) + ", not " + value;
        return false;
      }
      options.recipe.mapOffset = static_cast<std::uint32_t>(number);
    } else {
      // Left here are --seed, --plain-length and --bmp-seed, which accept the full 32-bit range.
      if (!ParseNumber(arg, value, 0xFFFFFFFFull, number, error)) return false;
      const auto number32 = static_cast<std::uint32_t>(number);
      if (arg == "--seed") {
        options.recipe.seed = number32;
        // Any 32-bit number is a valid seed, so the value alone cannot show whether the option was
        // given.
        options.seedGiven = true;
      } else if (arg == "--plain-length") {
        options.recipe.plainLength = number32;
      } else {
        options.bmpSeed = number32;
      }
    }
  }
  // The type is final only now. With --type 6 and no --seed the seed becomes 6, while an explicit
  // --seed 0 stays 0.
  if (!options.seedGiven) options.recipe.seed = options.recipe.type;
  const bool familyHasMap = options.recipe.marker == kMarkerScrambled && options.recipe.type == 6;
  // -1 leaves the choice to the family; 0 or 1 from the command line overrides it either way.
  options.recipe.mapFields = options.mapFields < 0 ? familyHasMap : options.mapFields == 1;
  // The sum is made in 64 bits. With the defaults, offset 4096 plus 640 map bytes gives 4736,
  // which fits a payload of 16384 - 6 = 16378; with --length 4096 the payload is 4090 and the
  // options are refused.
  if (options.recipe.mapFields &&
      std::uint64_t{options.recipe.mapOffset} + kBmpMapSize > options.recipe.length - kScrambledHeaderSize) {
    error = "the bitmap map at --map-offset " + std::to_string(options.recipe.mapOffset) +
            " does not end inside a payload of " +
            std::to_string(options.recipe.length - kScrambledHeaderSize) + " bytes";
    return false;
  }
  return true;
}

int Usage(const std::string& error) {
  std::fprintf(stderr, "mkimage: %s\nTry 'mkimage --help' for the options.\n", error.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  // Parse runs to its end before help is looked at, so a bad option beside --help still gives the
  // error and status 2.
  if (!Parse(std::vector<std::string>(argv + 1, argv + argc), options, error)) return Usage(error);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // With --all only outDir is used; the options for a single image are checked by Parse but have
  // no effect. Otherwise the bitmap map is written only after the image files succeeded, and no
  // --bmp counts as success.
  const bool written =
      options.all
          ? image_fixture::WriteSampleSet(options.outDir, error)
          : image_fixture::WriteImageFiles(options.outDir, options.name, options.recipe, error) &&
                (options.bmpFile.empty() ||
                 image_fixture::WriteBmpMapFile(options.outDir, options.bmpFile, options.bmpSeed, error));
  if (!written) {
    std::fprintf(stderr, "mkimage: %s\n", error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}
