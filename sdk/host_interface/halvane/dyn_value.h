/** \file
 * The dynamic value record that carries a command's arguments to the host and
 * its result back: a type code and the value, 40 bytes, 8-byte aligned. */
#ifndef HALVANE_DYN_VALUE_H
#define HALVANE_DYN_VALUE_H

#include <stdint.h>

/** Aligns a member to 8 bytes, in every language mode the headers serve. */
#ifdef __cplusplus
#define HALVANE_ALIGN8 alignas(8)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define HALVANE_ALIGN8 _Alignas(8)
#else
#define HALVANE_ALIGN8 __attribute__((aligned(8)))
#endif

/** Marks an anonymous union or struct member: standard in C11 (unions also in
 * C++), an extension in C99 and, for structs, in C++, which GCC and Clang
 * accept without a -Wpedantic warning when it is marked so. */
#if defined(__GNUC__)
#define HALVANE_ANONYMOUS __extension__
#else
#define HALVANE_ANONYMOUS
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Type codes of a DynValue (its `type` word). */
enum {
    DVT_NONE = 0,    /**< a left-out optional argument: the type word only */
    DVT_STRING = 1,  /**< a text: `text` and `text_aux` */
    DVT_INTEGER = 2, /**< a 32-bit integer: `int_value` */
    DVT_FLOAT = 3,   /**< a double: `float_value` */
    DVT_FVECTOR = 6  /**< three doubles x, y, z: `vector` */
};

/** One argument of a command, or its result. Which fields hold the value
 * depends on `type`. Bytes a type does not name are not written by the library
 * and carry no meaning; the host owns bytes 32 to 39. On the 32-bit platform
 * `text` and `int_value` sit at byte 4 and `text_aux`, `float_value` and
 * `vector` at byte 8. On a 64-bit build the pointer `text` moves to 8 and
 * `text_aux` to 16; everything else stays. An argument array is owned by the
 * caller for the one run_command call; a result record is the caller's and
 * written by the host during the call. */
typedef struct DynValue {
    int32_t type; /**< one of the DVT_ codes */
    HALVANE_ANONYMOUS union {
        int32_t int_value; /**< DVT_INTEGER: the value */
#if UINTPTR_MAX == 0xFFFFFFFFu
        const char* text; /**< DVT_STRING: caller-owned NUL-terminated text, not copied */
#endif
    };
    HALVANE_ANONYMOUS union {
        HALVANE_ALIGN8 double float_value; /**< DVT_FLOAT: the value */
        double vector[3];                  /**< DVT_FVECTOR: x, y, z */
#if UINTPTR_MAX == 0xFFFFFFFFu
        int32_t text_aux; /**< DVT_STRING: 0 in every argument the library builds */
#else
        HALVANE_ANONYMOUS struct {
            const char* text; /**< DVT_STRING: caller-owned NUL-terminated text, not copied */
            int32_t text_aux; /**< DVT_STRING: 0 in every argument the library builds */
        };
#endif
        unsigned char reserved_8_39[32]; /**< the record's size; bytes 32 to 39 are the host's */
    };
} DynValue;

#ifdef __cplusplus
}
#endif

#endif
