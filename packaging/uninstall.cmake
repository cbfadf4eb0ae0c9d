# Removes the installed files under $ENV{DESTDIR}${PREFIX}; the list is the one the install rules lay out.
if(NOT PREFIX)
  set(PREFIX /usr/local)
endif()
set(root "$ENV{DESTDIR}${PREFIX}")
set(id app.quellmir.desktop)
set(files
  bin/quellmir
  share/applications/${id}.desktop
  share/metainfo/${id}.metainfo.xml
  share/icons/hicolor/32x32/apps/${id}.png
  share/icons/hicolor/128x128/apps/${id}.png
  share/icons/hicolor/256x256/apps/${id}.png
  share/icons/hicolor/scalable/apps/${id}.svg)
foreach(f IN LISTS files)
  if(EXISTS "${root}/${f}" OR IS_SYMLINK "${root}/${f}")
    message(STATUS "Removing ${root}/${f}")
    file(REMOVE "${root}/${f}")
  endif()
endforeach()
