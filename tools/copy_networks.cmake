# Copies the converted network files from FROM to TO, those that exist.
foreach(name mpm.dat spm.dat ef.dat pmef.dat)
  if(EXISTS "${FROM}/${name}")
    file(COPY_FILE "${FROM}/${name}" "${TO}/${name}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
