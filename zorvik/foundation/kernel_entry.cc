// The kernel library's own unit: its entries come from the areas it links
// whole (foundation, and the others as they exist).
namespace zorvik {
namespace {
[[maybe_unused]] constexpr int kKernelEntry = 0;
}  // namespace
}  // namespace zorvik
