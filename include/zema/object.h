/* The three operations every object of the family has in slots 0 to 2.
 *
 * QueryInterface (id, out): on success stores the interface pointer in *out, takes one reference and
 * returns a success code; on failure stores null in *out and returns a failure code.
 * AddRef / Release: the reference count after the increment / decrement; 0 after Release means the
 * object is gone. */
#ifndef ZEMA_OBJECT_H
#define ZEMA_OBJECT_H

#include "zema/abi.h"
#include "zema/identifiers.h"
#include "zema/results.h"

typedef struct ZemaObject ZemaObject;
typedef struct ZemaObjectVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaObject* self, const ZemaGuid* id, void** out); /* 0 */
  int32_t(ZEMA_CALL* AddRef)(ZemaObject* self);                                            /* 1 */
  int32_t(ZEMA_CALL* Release)(ZemaObject* self);                                           /* 2 */
} ZemaObjectVtbl;
struct ZemaObject {
  const ZemaObjectVtbl* Vtbl;
};
#define ZEMA_OBJECT_SLOTS 3
ZEMA_STATIC_ASSERT(sizeof(ZemaObjectVtbl) == ZEMA_TABLE_SIZE(ZEMA_OBJECT_SLOTS), "object: 3 slots");

#ifdef __cplusplus
namespace zema {

// Base of every interface. The destructor is protected and not virtual: objects are destroyed by their
// own final Release, never by a caller's delete, and a virtual destructor would add slots.
class ObjectBase {
 public:
  virtual Result ZEMA_CALL QueryInterface(const Guid* id, void** out) = 0;  // 0
  virtual int32_t ZEMA_CALL AddRef() = 0;                                   // 1
  virtual int32_t ZEMA_CALL Release() = 0;                                  // 2

 protected:
  ObjectBase() = default;
  ObjectBase(const ObjectBase&) = default;
  ObjectBase& operator=(const ObjectBase&) = default;
  ~ObjectBase() = default;
};

}  // namespace zema
#endif

#endif /* ZEMA_OBJECT_H */
