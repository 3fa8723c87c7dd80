// What the library's source modules share and plug-ins do not see: the
// contract texts, the assertion report and the one command-invocation pattern.
#pragma once

#include "modeler_library.h"

// The calling contracts, as reported; the texts are part of the interface.
#define MOD_EXPR_NO_EDIT "md->edit == NULL"
#define MOD_EXPR_INIT_NO_EDIT "md.edit == NULL"
#define MOD_EXPR_EDIT "md->edit != NULL"
#define MOD_EXPR_EDIT_PLAIN "( md->edit != NULL ) && !( md->opsel & OPSEL_MODIFY )"
#define MOD_EXPR_EDIT_MODIFY "( md->edit != NULL ) && ( md->opsel & OPSEL_MODIFY )"
#define MOD_EXPR_OPSEL "md->opsel == OPSEL_USER || md->opsel == OPSEL_DIRECT"

// Reports a broken contract through the installed handler; the caller goes on.
void mod_report(const char* expr, const char* module);

// Which commands check the mode they run under.
enum ModOpselCheck { OPSEL_ANY = 0, OPSEL_USER_OR_DIRECT = 1 };

// One command wrapper's fixed facts and its command-code cache, which is 0 until
// a lookup gives a code and is never cleared. Constant-initialised.
struct CommandSite {
    const char* module;
    const char* name;
    ModOpselCheck opsel_check;
    int code;
};

// The pattern every command wrapper follows: check the contract, look the name up
// while the cache is 0, run under md's opsel with md's result, keep the status.
// argv holds argc packed elements (null when argc is 0). Returns 1 for status 0.
// Wrappers call it through mod_run, which reads the count off the array.
int mod_run_elements(CommandSite* site, const DynValue* argv, int argc);

// A wrapper's argument array and its count are one thing: the count sent is the
// array's size, so the two cannot disagree.
template <int N> inline int mod_run(CommandSite* site, const DynValue (&argv)[N])
{
    return mod_run_elements(site, argv, N);
}
// A command without arguments: count 0 and a null array.
inline int mod_run(CommandSite* site) { return mod_run_elements(site, NULL, 0); }

// Argument elements. Each writes only the fields its type names.
inline void dv_none(DynValue* v) { v->type = DVT_NONE; }
inline void dv_text(DynValue* v, const char* text)
{
    v->type = DVT_STRING;
    v->text = text;
    v->text_aux = 0;
}
inline void dv_int(DynValue* v, int value)
{
    v->type = DVT_INTEGER;
    v->int_value = value;
}
inline void dv_float(DynValue* v, double value)
{
    v->type = DVT_FLOAT;
    v->float_value = value;
}
inline void dv_vector(DynValue* v, const double* xyz)
{
    v->type = DVT_FVECTOR;
    v->vector[0] = xyz[0];
    v->vector[1] = xyz[1];
    v->vector[2] = xyz[2];
}

// The optional-argument rules: a left-out argument keeps its element as DVT_NONE.
inline void dv_text_if_given(DynValue* v, const char* text)
{
    if (text)
        dv_text(v, text);
    else
        dv_none(v);
}
inline void dv_vector_if_given(DynValue* v, const double* xyz)
{
    if (xyz)
        dv_vector(v, xyz);
    else
        dv_none(v);
}
inline void dv_int_if_nonzero(DynValue* v, int value)
{
    if (value != 0)
        dv_int(v, value);
    else
        dv_none(v);
}
// Ordered comparisons: NaN is left out.
inline void dv_float_if_positive(DynValue* v, double value)
{
    if (value > 0.0)
        dv_float(v, value);
    else
        dv_none(v);
}
inline void dv_float_if_non_negative(DynValue* v, double value)
{
    if (value >= 0.0)
        dv_float(v, value);
    else
        dv_none(v);
}
// NaN compares unequal to 0.0 and so is sent; -0.0 compares equal and is not.
inline void dv_float_if_nonzero(DynValue* v, double value)
{
    if (value != 0.0)
        dv_float(v, value);
    else
        dv_none(v);
}
