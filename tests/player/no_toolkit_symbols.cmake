# Fails when a library of the player's engine or view refers to a symbol of
# ImGui, SDL or GTK: those floors draw nothing and open no window.
# cmake -DNM=... -DLIBRARIES="a.a;b.a" -P no_toolkit_symbols.cmake
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -u -C ${library} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]*(ImGui|SDL_|gtk_|gdk_|g_object_)[^\n]*" found "${undefined}")
  if(found)
    message(FATAL_ERROR "${library} refers to the window's toolkits:\n${found}")
  endif()
endforeach()
