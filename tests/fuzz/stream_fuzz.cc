// The spool buffer and the token stream under a services table that fails the calls the input chooses
// (which slots, which call, once or from then on, failed or cut short). The input also spells the
// operations: appends, reads and emits of every kind, checked against a plain byte model. Whatever
// fails, a call reports a documented status, bytes once stored never read back wrong, and destroying
// leaves no block, no open file and no spill file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "faults/faulty_services.h"
#include "fuzz_check.h"
#include "memory_reader.h"
#include "scratch_dir.h"
#include "stream/spool_buffer.h"
#include "stream/token_stream.h"

namespace zema::fuzz {
namespace {

// The slots spools and streams call, in the order the plan's mask byte picks them.
constexpr uint32_t kSlots[] = {2, 3, 5, 6, 7, 10, 14, 16};

test::FaultPlan PlanFrom(Settings& settings) {
  test::FaultPlan plan;
  const uint8_t mask = settings.Byte();
  for (uint32_t i = 0; i < 8; ++i) {
    if (mask & (1u << i)) plan.SlotMask |= test::SlotBit(kSlots[i]);
  }
  plan.FailAt = settings.Byte();
  const uint8_t kind = settings.Byte();
  plan.Persistent = kind & 1;
  plan.ShortTransfer = kind & 2;
  return plan;
}

void CheckNothingLeft(test::FaultyServices& faulty) {
  faulty.ReleaseRefusedBlocks();
  FUZZ_CHECK(faulty.LiveBlocks == 0, "%lld blocks left", static_cast<long long>(faulty.LiveBlocks));
  FUZZ_CHECK(faulty.OpenFiles == 0, "%lld files left open", static_cast<long long>(faulty.OpenFiles));
  FUZZ_CHECK(test::SpillFilesIn(ScratchDir().Path()).empty(), "a spill file is left");
}

// Reads the whole spool back: it must succeed when no transfer was cut short, and never give wrong bytes.
void CheckSpool(SpoolBuffer* spool, const std::vector<uint8_t>& model, bool mustRead) {
  FUZZ_CHECK(spool->Length == model.size(), "length %u, model %zu", spool->Length, model.size());
  std::vector<uint8_t> out(model.size() + 1);
  const SpoolStatus status = ReadSpool(spool, 0, out.data(), spool->Length);
  FUZZ_CHECK(status == SPOOL_OK || (!mustRead && status == SPOOL_IO_ERROR), "read back: status %u", status);
  if (status == SPOOL_OK) FUZZ_CHECK(std::equal(model.begin(), model.end(), out.begin()), "wrong bytes read back");
}

void RunSpool(Settings& settings, test::FaultyServices& faulty, const test::FaultPlan& plan) {
  const uint32_t capacity = 2 + settings.Byte();
  SpoolBuffer* spool = nullptr;
  faulty.Arm(plan);
  const SpoolStatus created = CreateSpool(faulty.Services(), capacity, &spool);
  if (created != SPOOL_OK) {
    FUZZ_CHECK(created == SPOOL_NO_MEMORY && spool == nullptr, "create: status %u", created);
    return;
  }
  std::vector<uint8_t> model;
  bool cutShort = false;
  while (settings.RestSize() > 0) {
    const uint8_t op = settings.Byte();
    const uint32_t before = spool->Length;
    if (op & 1) {
      // An append of up to 4 windows' worth, of bytes from the input (repeated when it runs out).
      const uint32_t count = (op >> 1) * capacity / 32 + (op >> 6);
      std::vector<uint8_t> bytes(count);
      for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(settings.Byte() + i);
      const SpoolStatus status = AppendSpool(spool, count, bytes.data());
      if (status == SPOOL_OK) {
        FUZZ_CHECK(spool->Length == before + count, "append of %u: length %u from %u", count, spool->Length, before);
        model.insert(model.end(), bytes.begin(), bytes.end());
      } else {
        FUZZ_CHECK(status == SPOOL_IO_ERROR, "append of %u: status %u", count, status);
        // Nothing was taken, or the bytes reached the file and only the window's reload failed.
        FUZZ_CHECK(spool->Length == before || spool->Length == before + count, "append of %u: length %u from %u",
                   count, spool->Length, before);
        if (spool->Length != before) model.insert(model.end(), bytes.begin(), bytes.end());
      }
    } else {
      const uint32_t position = before == 0 ? 0 : settings.Word() % (before + 1);
      const uint32_t count = (op >> 1) % (before - position + 2);  // one byte too many now and then
      std::vector<uint8_t> out(count + 1);
      const SpoolStatus status = ReadSpool(spool, position, out.data(), count);
      if (position + count > before) {
        FUZZ_CHECK(status == SPOOL_BAD_ARGUMENT, "read past the end: status %u", status);
      } else if (status == SPOOL_OK) {
        FUZZ_CHECK(std::equal(out.begin(), out.begin() + count, model.begin() + position),
                   "read of %u at %u: wrong bytes", count, position);
      } else {
        FUZZ_CHECK(status == SPOOL_IO_ERROR, "read of %u at %u: status %u", count, position, status);
      }
    }
    FUZZ_CHECK(spool->WindowStart + spool->WindowFill <= spool->Length, "the window reaches past the data");
    cutShort = cutShort || (plan.ShortTransfer && faulty.Injected > 0);
  }
  faulty.Disarm();
  // A failed call writes nothing, so the spool recovers; a cut-short write may leave bytes in the file
  // that it never counted, after which reads may fail, but never give wrong bytes.
  CheckSpool(spool, model, !cutShort);
  (void)DestroySpool(spool);
}

struct ModelToken {
  uint16_t Code;
  bool HasPayload;
  std::vector<uint8_t> Payload;
};

void RunStream(Settings& settings, test::FaultyServices& faulty, const test::FaultPlan& plan) {
  // The input the reader-mode payloads come from: what follows the settings, read in chunks of a chosen
  // size.
  const uint8_t readerKind = settings.Byte();
  std::vector<uint8_t> input(settings.Rest(), settings.Rest() + settings.RestSize());
  if (input.empty()) input.push_back(0);
  MemoryReader reader(input.data(), static_cast<uint32_t>(input.size()), readerKind & 0x0F);

  TokenStream* stream = nullptr;
  faulty.Arm(plan);
  const StreamStatus created = CreateTokenStream(faulty.Services(), &stream);
  if (created != STREAM_OK) {
    FUZZ_CHECK(created == STREAM_NO_MEMORY && stream == nullptr, "create: status %u", created);
    return;
  }
  std::vector<ModelToken> model;
  uint32_t repeat = 0;
  while (settings.RestSize() > 0) {
    const uint8_t op = settings.Byte();
    // Runs of plain tokens are what spill the code store; each op byte may stand for many.
    const uint32_t times = op & 0x80 ? 1 + (op & 0x3F) * 4 : 1;
    StreamStatus status = STREAM_OK;
    for (uint32_t t = 0; t < times && status == STREAM_OK; ++t) {
      const uint32_t kind = (op >> 6) & 1 ? 0 : op % 4;
      const uint16_t cls = op & 8 ? 0x6000 : 0x4000;
      if (kind == 0) {
        const auto code = static_cast<uint16_t>(0xC000 + (repeat++ & 0x3FFF));
        status = EmitToken(stream, code);
        if (status == STREAM_OK) model.push_back({code, false, {}});
        continue;
      }
      const uint32_t position = settings.Word() % input.size();
      uint32_t length = static_cast<uint32_t>(op >> 4) * settings.Byte();  // 0 to 1905 bytes
      length = std::min<uint32_t>(length, static_cast<uint32_t>(input.size()) - position);
      const uint8_t* bytes = input.data() + position;
      if (kind == 1) {
        status = EmitPayloadToken(stream, cls, bytes, length);
      } else if (kind == 2) {
        uint8_t padded[16 + 16] = {};
        length = std::min<uint32_t>(length, 16);
        std::memcpy(padded, bytes, length);
        status = EmitPayloadTokenFromPadded(stream, cls, padded, length);
      } else {
        status = EmitInputPayloadToken(stream, cls, reader.Services(), reader.Input(), position, length);
      }
      if (status == STREAM_OK) model.push_back({cls, true, std::vector<uint8_t>(bytes, bytes + length)});
    }
    // After a failure the stream keeps what it had, and the token that failed may be half there: the
    // caller stops emitting, as the lexer does.
    if (status != STREAM_OK) {
      FUZZ_CHECK(status == STREAM_IO_ERROR || status == STREAM_NO_MEMORY, "emit: status %u", status);
      break;
    }
  }
  faulty.Disarm();
  const bool cutShort = plan.ShortTransfer && faulty.Injected > 0;
  FUZZ_CHECK(GetTokenCount(stream) >= model.size(), "%u tokens, %zu emitted", GetTokenCount(stream), model.size());
  for (uint32_t i = 0; i < model.size(); ++i) {
    uint16_t code = 0;
    const StreamStatus got = GetTokenCode(stream, i, &code);
    FUZZ_CHECK(got == STREAM_OK || (cutShort && got == STREAM_IO_ERROR), "token %u: status %u", i, got);
    if (got != STREAM_OK) continue;
    if (!model[i].HasPayload) {
      FUZZ_CHECK(code == model[i].Code, "token %u: code 0x%04X, emitted 0x%04X", i, code, model[i].Code);
      continue;
    }
    FUZZ_CHECK((code & 0xE000) == model[i].Code, "token %u: class 0x%04X, emitted 0x%04X", i, code & 0xE000,
               model[i].Code);
    uint32_t length = 0, offset = 0;
    const StreamStatus found = GetPayload(stream, i, &length, &offset);
    FUZZ_CHECK(found == STREAM_OK || (cutShort && (found == STREAM_IO_ERROR || found == STREAM_BAD_ARGUMENT)),
               "token %u: payload status %u", i, found);
    if (found != STREAM_OK) continue;
    FUZZ_CHECK(length == model[i].Payload.size(), "token %u: %u payload bytes, emitted %zu", i, length,
               model[i].Payload.size());
    std::vector<uint8_t> out(length + 1);
    const StreamStatus read = ReadPayload(stream, offset, out.data(), length);
    FUZZ_CHECK(read == STREAM_OK || (cutShort && read == STREAM_IO_ERROR), "token %u: read status %u", i, read);
    if (read == STREAM_OK) {
      FUZZ_CHECK(std::equal(model[i].Payload.begin(), model[i].Payload.end(), out.begin()), "token %u: wrong payload", i);
    }
  }
  (void)DestroyTokenStream(stream);
}

}  // namespace
}  // namespace zema::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema::fuzz;
  (void)ScratchDir();
  Settings settings(data, size);
  const bool spool = settings.Byte() & 1;
  const zema::test::FaultPlan plan = PlanFrom(settings);
  {
    zema::test::FaultyServices faulty;
    if (spool) {
      RunSpool(settings, faulty, plan);
    } else {
      RunStream(settings, faulty, plan);
    }
    faulty.Disarm();
    CheckNothingLeft(faulty);
  }
  return 0;
}
