/*
 * Cuts the corpus into script blocks, files each by whether its token stream spilled, and runs a
 * set either through a session or through the lexer alone. Blocks does the sorting on its first
 * call by lexing every slice, so that call belongs before any timing. ProcessSession builds a
 * factory, a processor and a session in turn; a failure at any of these leaves Session null, which
 * is what Ready reports.
 */
#include "process_blocks.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "lexer/lexer.h"

namespace zema::bench {
namespace {

std::vector<std::string> LoadCorpus() {
  const char* override = std::getenv("ZEMA_CORPUS_LIST");
  std::ifstream list(override ? std::string(override) : std::string(ZEMA_SOURCE_DIR) + "/bench/corpus/files.txt");
  std::vector<std::string> files;
  for (std::string path; std::getline(list, path);) {
    std::ifstream file(path, std::ios::binary);
    if (file) files.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return files;
}

// Consecutive slices of about target bytes, each ending at a line end and shorter than the size limit.
std::vector<std::string> Slice(const std::string& text, size_t target) {
  std::vector<std::string> slices;
  for (size_t begin = 0; begin < text.size();) {
    // The search starts target bytes in, so a slice passes the target unless the text ends first.
    // With a target of 1024 and the next line end at offset 1030, the slice is 1031 bytes.
    size_t end = text.find('\n', begin + target);
    end = end == std::string::npos ? text.size() : end + 1;
    // A very long line is cut one byte below the limit, in the middle of the line, and the next
    // slice goes on from there.
    if (end - begin >= ZEMA_SCRIPT_SIZE_LIMIT) end = begin + ZEMA_SCRIPT_SIZE_LIMIT - 1;
    slices.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return slices;
}

bool StreamSpills(const std::string& block) {
  TokenStream* stream = Lexer(GetSystemServices(), GetSystemServices(), const_cast<char*>(block.data()), 0, 0, 0, 0,
                              static_cast<uint32_t>(block.size()), nullptr, 0);
  if (stream == nullptr) return false;
  // The stream keeps three separate stores, and a spill file in one of them is enough.
  const bool spilled = stream->CodeStore->SpillFile != nullptr || stream->PageIndex->SpillFile != nullptr ||
                       stream->PayloadStore->SpillFile != nullptr;
  (void)DestroyTokenStream(stream);
  return spilled;
}

}  // namespace

const BlockSet& Blocks(bool spilling) {
  static const auto sets = [] {
    std::pair<BlockSet, BlockSet> made;  // in memory, spilling
    for (const std::string& file : LoadCorpus()) {
      // Each file is cut twice, once per target. The target does not decide the set; the lexing
      // below does.
      for (const size_t target : {size_t{1024}, size_t{18 * 1024}}) {
        for (std::string& block : Slice(file, target)) {
          BlockSet& set = StreamSpills(block) ? made.second : made.first;
          // The size must be added before the move, which leaves block with unspecified contents.
          set.Bytes += static_cast<int64_t>(block.size());
          set.Blocks.push_back(std::move(block));
        }
      }
    }
    return made;
  }();
  return spilling ? sets.second : sets.first;
}

ProcessSession::ProcessSession() {
  ObjectBase* scanners[] = {&Scanner};
  if (Failed(GetFactory(&IID_ScriptProcessor, reinterpret_cast<void**>(&Factory))) ||
      Failed(Factory->CreateInstance(&IID_ScriptProcessor, reinterpret_cast<void**>(&Processor)))) {
    return;
  }
  (void)Processor->AttachScanners(scanners, 1);
  // Ready looks only at this pointer, so it is set back to null whatever the failed call left in
  // it.
  if (Failed(Processor->CreateSession(&Session))) {
    Session = nullptr;
    return;
  }
  (void)Session->SetHost(&Host);
}

// Releases in the reverse order of creation. The body runs before the members are destroyed, so
// Scanner and Host still exist while the session and processor let go of them.
ProcessSession::~ProcessSession() {
  if (Session != nullptr) Session->Release();
  if (Processor != nullptr) {
    Processor->DetachScanners();
    Processor->Release();
  }
  if (Factory != nullptr) Factory->Release();
}

int64_t ProcessSession::ProcessAll(const BlockSet& set) {
  int64_t sum = 0;
  for (const std::string& block : set.Blocks) {
    test::QuietDocument document(reinterpret_cast<const uint8_t*>(block.data()));
    sum += Session->Process(&document, 0, static_cast<int32_t>(block.size()), ZEMA_PROCESS_FLAG_SCAN);
  }
  return sum;
}

int64_t LexAll(const BlockSet& set) {
  int64_t tokens = 0;
  for (const std::string& block : set.Blocks) {
    TokenStream* stream = Lexer(GetSystemServices(), GetSystemServices(), const_cast<char*>(block.data()), 0, 0, 0,
                                0, static_cast<uint32_t>(block.size()), nullptr, 0);
    tokens += GetTokenCount(stream);
    (void)DestroyTokenStream(stream);
  }
  return tokens;
}

}  // namespace zema::bench
