/*
 * Gives the presenter's Python pointer object its own hold on a GLPresenter and forwards playback
 * notices, which return true once the presenter's call is done.
 */
#include "modules/scenegl/binding_presenter.h"

namespace scenegl_binding {

GLPresenter* NewPresenter(IVideoSource* source) {
  GLPresenter* presenter = new GLPresenter(source);
  presenter->Hold();
  return presenter;
}

void DropPresenter(GLPresenter* presenter) {
  if (presenter) presenter->Unhold();
}

// The same object seen as an allocator; no reference is added.
vesk::IAllocator* PresenterAllocator(GLPresenter* presenter) { return presenter; }

bool NotifyPlaybackState(GLPresenter* presenter, _PLAYBACK_STATE state) {
  presenter->notifyPlaybackState(state);
  return true;
}

bool NotifyEvent(GLPresenter* presenter) {
  presenter->notifyEvent();
  return true;
}

}  // namespace scenegl_binding
