// The effect entries whose Python form checks more than the native call
// does: a source length never reaches past the source's text.
#ifndef MODULES_SCENEGL_BINDING_EFFECTS_H_
#define MODULES_SCENEGL_BINDING_EFFECTS_H_

class CEffect;

// A resource name as the application hands it over: the address of a wide
// string, carried by a pointer object of its own type.
typedef const wchar_t* LPCWSTR;

namespace scenegl_binding {

// False, storing nothing, when a length is beyond its source's text.
bool CreateEffect(CEffect* effect, const char* source, int length);
bool CreateEffect(CEffect* effect, const char* vertexSource, int vertexLength, const char* fragmentSource,
                  int fragmentLength);

}  // namespace scenegl_binding

#endif  // MODULES_SCENEGL_BINDING_EFFECTS_H_
