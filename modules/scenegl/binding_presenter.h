// The presenter and rectangle entries of the renderer module whose Python
// form is more than one call of the presenter, and the names the module's
// declarations give the presenter's types.
#ifndef MODULES_SCENEGL_BINDING_PRESENTER_H_
#define MODULES_SCENEGL_BINDING_PRESENTER_H_

#include "modules/gfxsupport/frame_sink.h"
#include "modules/scenegl/gl_presenter.h"
#include "zorvik/playback/video_source.h"

using IVideoSource = zorvik::IVideoSource;
using _PLAYBACK_STATE = zorvik::_PLAYBACK_STATE;
using RECT = vesk::RECT;
using STEREO_INPUT_LAYOUT = vesk::STEREO_INPUT_LAYOUT;
using STEREO_OUTPUT_LAYOUT = vesk::STEREO_OUTPUT_LAYOUT;

// A rectangle in floating-point units; a new one is all zeros.
struct RECTF {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};
static_assert(sizeof(RECTF) == 16, "RECTF is four 32-bit floats");

namespace scenegl_binding {

// A presenter its Python pointer object holds: one reference, which other
// holders cannot release for it, dropped by DropPresenter.
GLPresenter* NewPresenter(IVideoSource* source);
void DropPresenter(GLPresenter* presenter);
vesk::IAllocator* PresenterAllocator(GLPresenter* presenter);
// Called without the interpreter lock: stopping waits for the worker and
// the other states for the presenter thread.
bool NotifyPlaybackState(GLPresenter* presenter, _PLAYBACK_STATE state);
bool NotifyEvent(GLPresenter* presenter);

}  // namespace scenegl_binding

#endif  // MODULES_SCENEGL_BINDING_PRESENTER_H_
