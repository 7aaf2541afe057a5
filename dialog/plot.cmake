# The plot box of the acquisition dialogs (included by dialog/CMakeLists.txt).
add_library(waveform_plot STATIC "${CMAKE_CURRENT_LIST_DIR}/WaveformPlot.cpp"
            "${CMAKE_CURRENT_LIST_DIR}/PlotGeometry.cpp")
target_link_libraries(waveform_plot PUBLIC gdi32)
