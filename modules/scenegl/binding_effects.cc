#include "modules/scenegl/binding_effects.h"

#include <cstring>

#include "modules/scenegl/effect.h"

namespace scenegl_binding {
namespace {

// The text behind a char pointer ends at its first zero; a pointer object
// carries no size, so that is the only bound every source has.
bool WithinText(const char* source, int length) {
  if (length <= 0) return true;
  const size_t wanted = static_cast<size_t>(length);
  return source && strnlen(source, wanted) == wanted;
}

}  // namespace

bool CreateEffect(CEffect* effect, const char* source, int length) {
  if (!WithinText(source, length)) return false;
  return effect->Create(source, length);
}

bool CreateEffect(CEffect* effect, const char* vertexSource, int vertexLength, const char* fragmentSource,
                  int fragmentLength) {
  if (!WithinText(vertexSource, vertexLength) || !WithinText(fragmentSource, fragmentLength)) return false;
  return effect->Create(vertexSource, vertexLength, fragmentSource, fragmentLength);
}

}  // namespace scenegl_binding
