/** \file
 * The host's auxiliary services as the module uses them, one header each: the
 * progress monitor (monitor.h), user messages (messages.h), the file requester
 * (file_request.h) and directory lookups (dir_info.h). */
#ifndef HALVANE_SERVICES_H
#define HALVANE_SERVICES_H

#include "dir_info.h"
#include "file_request.h"
#include "messages.h"
#include "monitor.h"

#endif
