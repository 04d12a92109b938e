# Every target of the project builds with the same warning set. CI adds -Werror through
# CXXFLAGS, so a warning fails the build there without breaking a user's newer compiler.
function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
