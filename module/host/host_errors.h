// The host's exception framework, error channel and the add-on's message catalog.
#pragma once

#include <fl/except.h>
#include <tarvo/lotpick/messages.h>
#include <vx/error_channel.h>
