/** \file
 * The whole host interface of the Halvane modeler, as a module uses it: every
 * record, constant and service name, the module declaration macros, and the
 * layout checks. */
#ifndef HALVANE_HALVANE_H
#define HALVANE_HALVANE_H

#include "dyn_value.h"
#include "host.h"
#include "mesh_edit.h"
#include "module.h"
#include "services.h"
#include "state_query.h"
#include "value.h"

#include "layout_checks.h"

#endif
