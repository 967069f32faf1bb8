# Writes a C++ source that defines a string constant holding a text file's
# bytes, so that a program carries the file (the ledger's schema) without
# reading it at run time.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=CONSTANT -DHEADER=dir/file.h -P EmbedText.cmake
cmake_minimum_required(VERSION 3.18)
file(READ ${INPUT} text)
string(FIND "${text}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's end marker")
endif()
file(WRITE ${OUTPUT}.tmp "// Made from ${INPUT} by cmake/EmbedText.cmake.\n#include \"${HEADER}\"\n\nconst char *const ${NAME} = R\"embedded(${text})embedded\";\n")
configure_file(${OUTPUT}.tmp ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.tmp)
