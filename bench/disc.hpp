// The program's frame for the references that do without GLUT: the same
// world square and the same red 100-vertex disc on white.
#pragma once

#include <GL/gl.h>

#include <cmath>

inline void reference_view()
{
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0.0, 300.0, 0.0, 300.0, -1.0, 1.0);
}

inline void reference_frame()
{
    const float two_pi = 2 * 3.14f;
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_POLYGON);
    for (int i = 0; i < 100; i++) {
        const double a = static_cast<double>(two_pi) * i / 100;
        glVertex2f(static_cast<float>(150.0 + 100.0 * std::cos(a)), static_cast<float>(150.0 + 100.0 * std::sin(a)));
    }
    glEnd();
    glFlush();
}
