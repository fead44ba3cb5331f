/* The mark of the static library: only libquorvasdk.a (and the tests' static build) has this
 * object, which a program defining QUORVA_STATIC refers to through the header, so such a
 * program cannot link the DLL's import library by mistake. */
extern const char QUORVA_STATIC_requires_libquorvasdk_a;
const char QUORVA_STATIC_requires_libquorvasdk_a = 1;
