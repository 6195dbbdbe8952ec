#pragma once

#include <memory>

// Aravis's types, declared here so that headers of the backend need not include <arv.h> (its
// GLib headers clash with Qt's keywords when they come after Qt's).
typedef struct _ArvCamera ArvCamera;
typedef struct _ArvStream ArvStream;
typedef struct _ArvBuffer ArvBuffer;
typedef struct _GError GError;

namespace genicam {
// g_object_unref, out of line for the same reason.
void unrefObject(void* object);

struct ObjectUnref {
    void operator()(void* object) const { unrefObject(object); }
};

// One reference to a GObject, given back when the pointer goes.
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;
}  // namespace genicam
