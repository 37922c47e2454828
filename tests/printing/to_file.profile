[windows]
device=Report, pdf, report.pdf
