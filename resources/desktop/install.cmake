# What `cmake --install` puts on a Linux desktop beside the executable: the menu entry, the AppStream
# metainfo and the icon in the hicolor sizes, drawn with ImageMagick when the build configures.
include(GNUInstallDirs)
set(desktopId org.kestrolin.Kestrolin)
set(desktopSrc ${CMAKE_CURRENT_LIST_DIR})
set(iconDir ${CMAKE_CURRENT_BINARY_DIR}/icons)
file(MAKE_DIRECTORY ${iconDir})

foreach(size 16 24 32 48 64 128 256)
  ks_make_resource(${iconDir}/${size}.png
    INPUTS ${desktopSrc}/make-icon.sh
    COMMAND sh ${desktopSrc}/make-icon.sh ${KS_CONVERT} ${KS_LATO_DIR}/Lato-Bold.ttf ${size} ${iconDir}/${size}.png)
  install(FILES ${iconDir}/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${desktopId}.png)
endforeach()

install(FILES ${desktopSrc}/${desktopId}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktopSrc}/${desktopId}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
