// Base of the host mocks: QueryInterface, AddRef and Release that count and record into a CallLog as
// "<name>.<operation>". A mock is owned by its test, not by its count. It starts with count 1, the
// owner's own reference, so a test sees exactly what the plug-in took and gave back: a Release that would
// take the owner's reference fails the test, and so does destroying a mock the plug-in still holds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mocks/call_log.h"
#include "zema/object.h"

namespace zema::test {

template <class Interface>
class RecordingObject : public Interface {
 public:
  RecordingObject(CallLog& log, std::string name, std::vector<const Guid*> answers)
      : Log(&log), ObjectName(std::move(name)), Answers(std::move(answers)) {}
  RecordingObject(const RecordingObject&) = delete;
  RecordingObject& operator=(const RecordingObject&) = delete;
  virtual ~RecordingObject() {
    if (CheckReleasedOnDestroy) {
      EXPECT_EQ(Refs, 1) << ObjectName << " destroyed while still referenced";
    }
  }

  Result ZEMA_CALL QueryInterface(const Guid* id, void** out) override {
    Record("QueryInterface(" + IidName(*id) + ")");
    for (const Guid* answered : Answers) {
      if (std::memcmp(answered, id, sizeof *id) == 0) {
        *out = static_cast<Interface*>(this);
        ++Refs;
        return RESULT_OK;
      }
    }
    *out = nullptr;
    return RESULT_NO_INTERFACE;
  }
  int32_t ZEMA_CALL AddRef() override {
    Record("AddRef");
    return ++Refs;
  }
  int32_t ZEMA_CALL Release() override {
    Record("Release");
    EXPECT_GT(Refs, 1) << ObjectName << " released more often than referenced";
    return --Refs;
  }

  [[nodiscard]] int32_t RefCount() const { return Refs; }
  [[nodiscard]] const std::string& Name() const { return ObjectName; }
  Interface* Ptr() { return this; }
  // Counts one reference handed to the plug-in by a creating operation; records no call.
  void HandOutReference() { ++Refs; }
  // Sends further calls to another log (for mocks that outlive one test).
  void UseLog(CallLog& log) { Log = &log; }

  bool CheckReleasedOnDestroy = true;

 protected:
  void Record(const std::string& operation) { Log->Add(ObjectName + "." + operation); }
  void SetAnswers(std::vector<const Guid*> answers) { Answers = std::move(answers); }

 private:
  CallLog* Log;
  int32_t Refs = 1;
  std::string ObjectName;
  std::vector<const Guid*> Answers;
};

}  // namespace zema::test
