// The program's frame for the references that do without GLUT: the world
// square and the disc of harness/disc.hpp, on white.
#pragma once

#include <GL/gl.h>

#include "../harness/disc.hpp"

inline void reference_view()
{
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0.0, vemra::disc::kWorld, 0.0, vemra::disc::kWorld, -1.0, 1.0);
}

inline void reference_frame()
{
    namespace disc = vemra::disc;
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(disc::kRed, disc::kGreen, disc::kBlue);
    glBegin(GL_POLYGON);
    for (int i = 0; i < disc::kVertices; i++) {
        const disc::Point p = disc::vertex(i);
        glVertex2f(p.x, p.y);
    }
    glEnd();
    glFlush();
}
