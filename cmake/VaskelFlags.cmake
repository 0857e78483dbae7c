# The flags every build of our own code takes, the framework's and the web
# page's alike.
include_guard(GLOBAL)

# Multiply-adds are never fused in our code: GCC fuses `a * b + c` by default
# on Arm and Apple's clang within an expression, which rounds differently, so
# the oscillator phases would drift and a truncated tap could move by one
# sample. With contraction off every machine computes exactly what the plain
# reading of the chain computes with its own maths library, and the tests'
# reference chain (compiled the same way) agrees bit for bit.
set(VASKEL_STRICT_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion
    -Wsign-conversion -Woverloaded-virtual -Werror)
set(VASKEL_FP_FLAGS -ffp-contract=off)
