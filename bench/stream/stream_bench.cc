// The token stream's hot paths: appending codes (the lexer's per-token call) and reading them back in
// order (the scanning walk), next to a plain vector of codes as the floor of what an append can cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "stream/token_stream.h"

namespace {

using namespace zema;

constexpr uint32_t kTokens = 1 << 16;

// Argument: tokens per stream. 1000 stay in the code store's window (the stream's creation and
// destruction included); 65536 make 128 KiB of codes, so the store spills every 512 tokens.
void BM_EmitToken(benchmark::State& state) {
  const auto tokens = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    TokenStream* stream = nullptr;
    if (CreateTokenStream(GetSystemServices(), &stream) != STREAM_OK) state.SkipWithError("create");
    for (uint32_t i = 0; i < tokens; ++i) {
      if (EmitToken(stream, static_cast<uint16_t>(0xC000 | i)) != STREAM_OK) state.SkipWithError("emit");
    }
    benchmark::DoNotOptimize(SpoolLength(stream->CodeStore));
    (void)DestroyTokenStream(stream);
  }
  state.SetItemsProcessed(state.iterations() * tokens);
}
BENCHMARK(BM_EmitToken)->Arg(1000)->Arg(kTokens);

// The same codes into a vector (reserved once, as memory only): what an append costs with no store.
void BM_VectorPushBack(benchmark::State& state) {
  const auto tokens = static_cast<uint32_t>(state.range(0));
  std::vector<uint16_t> codes;
  codes.reserve(tokens);
  for (auto _ : state) {
    codes.clear();
    for (uint32_t i = 0; i < tokens; ++i) codes.push_back(static_cast<uint16_t>(0xC000 | i));
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(state.iterations() * tokens);
}
BENCHMARK(BM_VectorPushBack)->Arg(1000)->Arg(kTokens);

void BM_GetTokenCodeInOrder(benchmark::State& state) {
  TokenStream* stream = nullptr;
  if (CreateTokenStream(GetSystemServices(), &stream) != STREAM_OK) state.SkipWithError("create");
  for (uint32_t i = 0; i < kTokens; ++i) (void)EmitToken(stream, static_cast<uint16_t>(0xC000 | i));
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kTokens; ++i) {
      uint16_t code = 0;
      if (GetTokenCode(stream, i, &code) != STREAM_OK) state.SkipWithError("read");
      sum += code;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTokens);
  (void)DestroyTokenStream(stream);
}
BENCHMARK(BM_GetTokenCodeInOrder);

// String literals of 16 bytes between plain tokens, then every payload fetched as the scanning does.
void BM_PayloadRoundTrip(benchmark::State& state) {
  const char literal[16] = "0123456789abcde";
  constexpr uint32_t kLiterals = 1 << 14;
  for (auto _ : state) {
    TokenStream* stream = nullptr;
    if (CreateTokenStream(GetSystemServices(), &stream) != STREAM_OK) state.SkipWithError("create");
    for (uint32_t i = 0; i < kLiterals; ++i) {
      (void)EmitToken(stream, 0x8001);
      (void)EmitPayloadToken(stream, 0x6000, literal, sizeof literal);
    }
    char out[16];
    for (uint32_t i = 1; i < 2 * kLiterals; i += 2) {
      uint32_t length = 0;
      uint32_t offset = 0;
      if (GetPayload(stream, i, &length, &offset) != STREAM_OK ||
          ReadPayload(stream, offset, out, length) != STREAM_OK) {
        state.SkipWithError("payload");
      }
      benchmark::DoNotOptimize(out);
    }
    (void)DestroyTokenStream(stream);
  }
  state.SetItemsProcessed(state.iterations() * kLiterals);
}
BENCHMARK(BM_PayloadRoundTrip);

}  // namespace

BENCHMARK_MAIN();
