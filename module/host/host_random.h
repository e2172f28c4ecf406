// The host's random-number library and its registry of live streams.
#pragma once

#include <contextmgr/resource_table.h>
#include <hostrandom/randstream.h>
