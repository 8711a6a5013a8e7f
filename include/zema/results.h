/* Result codes: 32-bit unsigned. A code is a failure exactly when bit 31 is set; test that bit
 * (ZEMA_FAILED / zema::Failed), never compare a success for equality with ZEMA_RESULT_OK. */
#ifndef ZEMA_RESULTS_H
#define ZEMA_RESULTS_H

#include "zema/abi.h"

typedef uint32_t ZemaResult;

#define ZEMA_RESULT_OK ((ZemaResult)0x00010000u)
#define ZEMA_RESULT_NO_INTERFACE ((ZemaResult)0x80010200u)  /* identifier not answered */
#define ZEMA_RESULT_OUT_OF_MEMORY ((ZemaResult)0x80010201u) /* allocation failed while creating */
#define ZEMA_RESULT_INVALID_ARG ((ZemaResult)0x80010203u)   /* null out location, unknown object id */

#define ZEMA_FAILED(code) ((((ZemaResult)(code)) & 0x80000000u) != 0)

#ifdef __cplusplus
namespace zema {
using Result = ::ZemaResult;
inline constexpr Result RESULT_OK = ZEMA_RESULT_OK;
inline constexpr Result RESULT_NO_INTERFACE = ZEMA_RESULT_NO_INTERFACE;
inline constexpr Result RESULT_OUT_OF_MEMORY = ZEMA_RESULT_OUT_OF_MEMORY;
inline constexpr Result RESULT_INVALID_ARG = ZEMA_RESULT_INVALID_ARG;
[[nodiscard]] constexpr bool Failed(Result code) { return (code & 0x80000000u) != 0; }
}  // namespace zema
#endif

#endif /* ZEMA_RESULTS_H */
