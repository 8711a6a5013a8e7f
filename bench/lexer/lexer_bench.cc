// Lexing real library code in memory mode, stream included, in bytes per second; and, for each file,
// the same token sequence appended to a fresh stream without lexing, which is the stream's share.
// The corpus comes from bench/setup-corpus.sh (bench/corpus/files.txt); ZEMA_CORPUS_LIST overrides it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "stream/token_codes.h"

namespace zema {
namespace {

// Registers two benchmarks for each corpus file: LexMemory lexes the bytes into a new stream, and
// StreamOnly replays into a new stream the tokens recorded from an earlier lexing. Both create and
// destroy a stream in every iteration and report against the same script size, so the gap between
// them approximates the cost of lexing itself. The benchmarks hold pointers into the corpus
// vector, so it is filled completely before the first registration and must not change afterwards.
struct Script {
  std::string Name;
  std::string Bytes;
};

struct RecordedToken {
  uint16_t Code;  // literals: the class code
  std::string Payload;
};

// Files that cannot be opened are skipped without a message. A list that cannot be opened gives an
// empty corpus, which main turns into exit status 2.
std::vector<Script> LoadCorpus() {
  const char* override = std::getenv("ZEMA_CORPUS_LIST");
  std::ifstream list(override ? std::string(override) : std::string(ZEMA_SOURCE_DIR) + "/bench/corpus/files.txt");
  std::vector<Script> scripts;
  for (std::string path; std::getline(list, path);) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    // Keeps the part after the last slash, so "lib/dist/a.js" becomes "a.js". Without a slash,
    // npos + 1 wraps to 0 and the whole path stays.
    Script script{path.substr(path.find_last_of('/') + 1), {}};
    script.Bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    scripts.push_back(std::move(script));
  }
  return scripts;
}

// The caller takes over the stream and must pass it to DestroyTokenStream; both callers check for
// null first.
TokenStream* LexScript(const std::string& bytes) {
  return Lexer(GetSystemServices(), nullptr, const_cast<char*>(bytes.data()), 0, 0, 0, 0,
               static_cast<uint32_t>(bytes.size()), nullptr, 0);
}

// Copies the tokens out so that they outlive the stream. Reading stops at the first code or
// payload that cannot be fetched, and the tokens before it are returned.
std::vector<RecordedToken> Record(const std::string& bytes) {
  std::vector<RecordedToken> tokens;
  TokenStream* stream = LexScript(bytes);
  if (stream == nullptr) return tokens;
  for (uint32_t i = 0; i < GetTokenCount(stream); ++i) {
    uint16_t code = 0;
    if (GetTokenCode(stream, i, &code) != STREAM_OK) break;
    RecordedToken token{code, {}};
    uint32_t length = 0, offset = 0;
    if (HasPayload(code) && GetPayload(stream, i, &length, &offset) == STREAM_OK) {
      // Only the class bits are kept, because StreamOnly hands the payload to EmitPayloadToken
      // together with the class code.
      token.Code = static_cast<uint16_t>(code & TOKEN_CLASS_MASK);
      token.Payload.resize(length);
      if (length != 0 && ReadPayload(stream, offset, token.Payload.data(), length) != STREAM_OK) break;
    }
    tokens.push_back(std::move(token));
  }
  (void)DestroyTokenStream(stream);
  return tokens;
}

void LexMemory(benchmark::State& state, const Script* script) {
  uint32_t tokens = 0;
  for (auto _ : state) {
    TokenStream* stream = LexScript(script->Bytes);
    if (stream == nullptr) {
      state.SkipWithError("cannot create the token stream");
      return;
    }
    tokens = GetTokenCount(stream);
    (void)DestroyTokenStream(stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script->Bytes.size()));
  state.counters["tokens"] = tokens;
}

void StreamOnly(benchmark::State& state, const Script* script) {
  // Recorded before the loop, so this lexing is not timed.
  const std::vector<RecordedToken> tokens = Record(script->Bytes);
  for (auto _ : state) {
    TokenStream* stream = nullptr;
    if (CreateTokenStream(GetSystemServices(), &stream) != STREAM_OK) {
      state.SkipWithError("cannot create the token stream");
      return;
    }
    for (const RecordedToken& token : tokens) {
      if (HasPayload(token.Code)) {
        (void)EmitPayloadToken(stream, token.Code, token.Payload.data(), static_cast<uint32_t>(token.Payload.size()));
      } else {
        (void)EmitToken(stream, token.Code);
      }
    }
    (void)DestroyTokenStream(stream);
  }
  // Counted against the script's bytes, so the figure compares with LexMemory directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script->Bytes.size()));
  state.counters["tokens"] = static_cast<double>(tokens.size());
}

}  // namespace
}  // namespace zema

int main(int argc, char** argv) {
  // Static storage keeps the scripts alive for as long as the registered benchmarks may use their
  // addresses.
  static std::vector<zema::Script> corpus = zema::LoadCorpus();
  if (corpus.empty()) {
    std::fprintf(stderr, "zema_bench_lexer: no corpus; run bench/setup-corpus.sh\n");
    return 2;
  }
  for (const zema::Script& script : corpus) {
    benchmark::RegisterBenchmark(("LexMemory/" + script.Name).c_str(), zema::LexMemory, &script);
  }
  for (const zema::Script& script : corpus) {
    benchmark::RegisterBenchmark(("StreamOnly/" + script.Name).c_str(), zema::StreamOnly, &script);
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever is left is a mistyped argument.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
