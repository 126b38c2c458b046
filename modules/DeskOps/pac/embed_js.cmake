# Wraps a script file into a C++ source holding it as one string constant.
file(READ ${INPUT} text)
file(WRITE ${OUTPUT} "extern const char ${NAME}[];\nconst char ${NAME}[] = R\"js_text(${text})js_text\";\n")
