#pragma once
// Marks the library's entry points: the only symbols a plug-in exports.
#define VANTORIUM_EXPORT extern "C" __attribute__((visibility("default")))
