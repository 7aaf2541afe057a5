"""Reading, measuring and drawing what a run on the simulated driver did.

    records  the reader of the timeline, the tap and the text trace
    channel  what the figures need of a channel's samples, gathered as they are read
    figures  the run's figures, its phases and the stretch that shows it best
    picture  the PNG: an overview of the whole run, a detail, the figures
    page     the HTML page: the same run to zoom and pan in a browser
    style    the colours and names that the picture and the page share
    command  the command line of scripts/timeline
    output   an output written whole or not at all
    lateness the callbacks' lateness from a text trace (the console bench)
"""
