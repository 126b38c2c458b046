// Two builds of a hot loop, for AVX2 with FMA and for plain x86-64, picked
// at each call from the CPU's features. The loader's pick of target_clones
// versions by architecture name passes over CPUs of other makers that have
// both, so the pick is made here. Sanitizer builds keep one plain build.
#ifndef VXBLUR_MODEL_TWO_BUILDS_H_
#define VXBLUR_MODEL_TWO_BUILDS_H_

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VXBLUR_FAST_TARGET __attribute__((target("avx2,fma")))
#define VXBLUR_HAS_FAST_BUILD 1
#else
#define VXBLUR_FAST_TARGET
#define VXBLUR_HAS_FAST_BUILD 0
#endif

// A loop's body, inlined into each build so it is compiled for its target.
#define VXBLUR_BODY __attribute__((always_inline)) inline

namespace vxblur {

inline bool FastCpu() {
#if VXBLUR_HAS_FAST_BUILD
  // Read once: the pick is made at every call, for some loops every row.
  static const bool fast = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return fast;
#else
  return false;
#endif
}

}  // namespace vxblur

// Name's two builds from NameBody, and Name choosing between them.
#define VXBLUR_TWO_BUILDS(Name, Params, Args)                    \
  namespace {                                                    \
  VXBLUR_FAST_TARGET void Name##Fast Params { Name##Body Args; } \
  void Name##Plain Params { Name##Body Args; }                   \
  }                                                              \
  void Name Params {                                             \
    if (::vxblur::FastCpu()) {                                   \
      Name##Fast Args;                                           \
    } else {                                                     \
      Name##Plain Args;                                          \
    }                                                            \
  }

#endif  // VXBLUR_MODEL_TWO_BUILDS_H_
