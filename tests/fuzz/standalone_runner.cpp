// Drives a libFuzzer entry point without libFuzzer: every file named on the command line (or every
// file of a named folder) is fed as is, then a bounded number of pseudo-random mutations of them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target this runner is linked with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty input.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Applies one to eight edits, each chosen by rng: overwrite a byte, insert a byte, erase a byte,
// truncate to a shorter length (possibly empty), or copy up to fifteen bytes and insert them
// elsewhere. Only insertion acts on an empty input, so an emptied input can grow back.
void mutate(std::vector<uint8_t>& data, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    switch (rng() % 5) {
      case 0:
        if (!data.empty()) data[rng() % data.size()] = static_cast<uint8_t>(rng());
        break;
      case 1:
        data.insert(data.begin() + static_cast<long>(data.empty() ? 0 : rng() % data.size()),
                    static_cast<uint8_t>(rng()));
        break;
      case 2:
        if (!data.empty()) data.erase(data.begin() + static_cast<long>(rng() % data.size()));
        break;
      case 3:
        if (!data.empty()) data.resize(rng() % data.size());
        break;
      default:
        if (!data.empty()) {
          const size_t from = rng() % data.size();
          const size_t len = std::min<size_t>(rng() % 16, data.size() - from);
          std::vector<uint8_t> chunk(data.begin() + static_cast<long>(from),
                                     data.begin() + static_cast<long>(from + len));
          data.insert(data.begin() + static_cast<long>(rng() % data.size()), chunk.begin(), chunk.end());
        }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Number of mutated runs after the seeds. A --runs=N argument replaces it.
  long runs = 1000;
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::atol(argv[i] + 7);
      continue;
    }
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) seeds.push_back(readFile(e.path()));
    } else if (std::filesystem::exists(p)) {
      seeds.push_back(readFile(p));
    }
  }
  // With nothing read, a single empty input becomes the seed so mutations have something to start
  // from.
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  // A fixed seed makes every run of the program feed the same inputs in the same order, so a crash
  // repeats.
  std::mt19937 rng(12345);
  for (long r = 0; r < runs; ++r) {
    // Each mutation starts from a fresh copy of a seed, never from an earlier mutation.
    std::vector<uint8_t> input = seeds[rng() % seeds.size()];
    mutate(input, rng);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  // Reached only if no input aborted the process.
  std::cout << "fuzz: " << seeds.size() << " seeds, " << runs << " mutated inputs, no crash\n";
  return 0;
}
