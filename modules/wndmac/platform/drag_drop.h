// Drag and drop over the toolkit's XDND: the content view as a drop target
// for "image/tiff" and "text/uri-list", and file drags started from it.
#ifndef MODULES_WNDMAC_PLATFORM_DRAG_DROP_H_
#define MODULES_WNDMAC_PLATFORM_DRAG_DROP_H_

#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace wndmac {

class KWindow;

// The platform's drag operations, a bit set.
enum DragOperation : unsigned long long {
  kDragOperationNone = 0,
  kDragOperationCopy = 1,
  kDragOperationLink = 2,
  kDragOperationGeneric = 4,
  kDragOperationMove = 16,
};

// The two drag types, in the order of preference at a drop.
enum DragType { kDragTypeNone = -1, kDragTypeTIFF = 0, kDragTypeFilenames = 1 };

// What a drop target is asked with.
class DraggingInfo {
 public:
  virtual ~DraggingInfo() = default;
  // False when the drag cannot tell how many of its items a drop takes.
  virtual bool NumberOfValidItems(int* count) const = 0;
  // The pointer in the window's coordinates (origin bottom-left of the
  // content area).
  virtual void Location(double* x, double* y) const = 0;
  virtual unsigned long long SourceOperationMask() const = 0;
  // The first of the two types the drag carries data of, or none.
  virtual DragType AvailableTypeWithData() const = 0;
  // The dropped file names, when the type is kDragTypeFilenames.
  virtual std::vector<std::string> Filenames() const = 0;
};

// Makes the window's content view a drop target of both types; the window
// object of the native window answers.
void RegisterForDraggedTypes(KWindow* window);
void UnregisterDraggedTypes(KWindow* window);

// The drag pasteboard: the file names the next drag offers.
void SetDragPasteboard(const std::vector<std::string>& paths);
const std::vector<std::string>& DragPasteboard();

// Starts a drag of the pasteboard's files from the window's content view,
// in the event being handled. |icon| (may be null) is shown with its
// bottom-left corner at the pointer. The drag goes on in the loop; false
// when the toolkit started none.
bool BeginFileDrag(KWindow* window, cairo_surface_t* icon);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_DRAG_DROP_H_
